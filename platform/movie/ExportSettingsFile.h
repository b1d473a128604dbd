// Reading an export settings file. Only a regular file of a profile's size
// can be read: a folder, a device, a FIFO or anything larger is unreadable.
#pragma once

#include <optional>
#include <string>

namespace platform {

// Larger than any profile.
constexpr size_t kExportSettingsFileLimit = 1 << 20;

// The file's bytes, or nothing when it is missing or unreadable.
std::optional<std::string> ReadExportSettingsFile(const std::string& path);

}  // namespace platform
