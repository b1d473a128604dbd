#include "platform/files/FileManager.h"

#include <filesystem>
#include <system_error>

namespace platform {

bool FileExistsAtPath(const std::string& path) {
    if (path.empty()) return false;
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(path), error);
}

}  // namespace platform
