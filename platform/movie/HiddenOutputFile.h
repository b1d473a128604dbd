// A file written where no one sees it, then put in the target's place in one
// step: an unnamed file (O_TMPFILE) linked in at the end, or, where the file
// system has none, a short hidden name renamed over the target. A process
// killed meanwhile leaves no named file behind (or, on the fallback, the
// hidden one). A symbolic link at the target stays and its file is replaced;
// a file replaced keeps its mode, a new one gets the umask's. Only a regular
// file is replaced: anything else at the target fails the file and stays.
#pragma once

#include <memory>
#include <string>

namespace platform {

class HiddenOutputFile {
public:
    // Null, with the reason in `error`, when no file can be made beside the target.
    static std::unique_ptr<HiddenOutputFile> create(const std::string& target, std::string& error);
    // Drops the file unless it was committed.
    ~HiddenOutputFile();
    HiddenOutputFile(const HiddenOutputFile&) = delete;
    HiddenOutputFile& operator=(const HiddenOutputFile&) = delete;

    int fd() const { return fd_; }
    // Puts the written file in the target's place.
    bool commit(std::string& error);

private:
    HiddenOutputFile() = default;

    int fd_ = -1;
    std::string destination_;  // the target, its symbolic links followed
    std::string folder_;
    std::string hiddenName_;   // empty for an unnamed file
    bool committed_ = false;
};

}  // namespace platform
