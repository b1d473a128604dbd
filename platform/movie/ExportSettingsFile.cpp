#include "platform/movie/ExportSettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::optional<std::string> ReadExportSettingsFile(const std::string& path) {
    if (path.empty()) return std::nullopt;
    // Non-blocking, so that a FIFO does not wait for a writer before it is refused.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> contents;
    struct stat status;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && size_t(status.st_size) <= kExportSettingsFileLimit) {
        std::string bytes;
        char block[16384];
        bool ok = true;
        for (;;) {
            ssize_t n = ::read(fd, block, sizeof block);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false;
            if (n <= 0) break;
            bytes.append(block, size_t(n));
            // A file that grew while it was read is no profile either.
            if (bytes.size() > kExportSettingsFileLimit) {
                ok = false;
                break;
            }
        }
        if (ok) contents = std::move(bytes);
    }
    ::close(fd);
    return contents;
}

}  // namespace platform
