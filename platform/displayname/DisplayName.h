// The display name of a path: the name a file manager shows for it.
#pragma once

#include <string>

namespace platform {

// `path` is UTF-8. When nothing is at the path, or it cannot be asked, the
// answer is the path as it is.
std::string DisplayNameAtPath(const std::string& path);

}  // namespace platform
