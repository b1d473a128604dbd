// The file manager's questions about paths.
#pragma once

#include <string>

namespace platform {

// True when a file-system object exists at the UTF-8 `path` (symbolic links
// followed, folders included); relative paths resolve against the working
// directory.
bool FileExistsAtPath(const std::string& path);

}  // namespace platform
