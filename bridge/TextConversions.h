// Text conversions between wide strings (UTF-32LE, 4-byte wchar_t), platform
// strings and narrow strings (UTF-8, or UTF-16LE bytes where stated).
#pragma once

#include <optional>
#include <string>

#include "platform/strings/PlatformString.h"

// A platform string or nil (no value).
using PlatformStringRef = std::optional<platform::PlatformString>;

// NULL gives an empty string; text the platform rejects gives nil.
PlatformStringRef convertWideCharStringToNSString(wchar_t const* text);
// nil gives the empty wide string.
std::wstring convertNSStringToCppStdWString(const PlatformStringRef& text);
// `length` is in bytes. NULL or rejected data gives the empty result.
std::string convertUCS4LEToUCS2LE(wchar_t const* data, unsigned long length);
std::wstring convertUCS2LEToUCS4LE(wchar_t const* data, unsigned long length);
bool fileExistsAtPath(wchar_t const* path);
std::string convertWideCharStringToCppStdString(wchar_t const* text);
