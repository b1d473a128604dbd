// Where the user's shared HTTP cookie storage lives.
#pragma once

#include <string>

namespace platform {

// The environment variable that names the store's file.
inline constexpr const char* kCookieStoreVariable = "QVX_CookieStore";

// $QVX_CookieStore when set and not empty; otherwise cookies.sqlite in the
// application's folder of the user's data directory: $XDG_DATA_HOME/Vellum
// when XDG_DATA_HOME is an absolute path, else ~/.local/share/Vellum.
std::string SharedCookieStorePath();

}  // namespace platform
