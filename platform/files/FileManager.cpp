/*
 * Tests a path for existence, answering false when the lookup itself fails.
 */
#include "platform/files/FileManager.h"

#include <cassert>
#include <filesystem>
#include <system_error>

#include "platform/strings/PlatformString.h"

namespace platform {

bool FileExistsAtPath(const std::string& path) {
    assert(PlatformString::fromUtf8(path).has_value());
    if (path.empty()) return false;
    std::error_code error;
    // The error_code overload returns false for an unsearchable folder instead of throwing.
    return std::filesystem::exists(std::filesystem::path(path), error);
}

}  // namespace platform
