/*
 * Reads a whole settings file into memory, checking the size limit both before and during reading.
 */
#include "platform/movie/ExportSettingsFile.h"

#include <unistd.h>

#include <cerrno>

#include "platform/files/RegularFile.h"

namespace platform {

std::optional<std::string> ReadExportSettingsFile(const std::string& path) {
    if (path.empty()) return std::nullopt;
    int64_t size = 0;
    const int fd = OpenRegularFileToRead(path, &size);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> contents;
    if (uint64_t(size) <= kExportSettingsFileLimit) {
        std::string bytes;
        char block[16384];
        bool ok = true;
        for (;;) {
            ssize_t n = ::read(fd, block, sizeof block);
            // A signal interrupting the read is no failure; the same read is tried again.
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
        // Bytes read before an error are dropped, never returned as a partial profile; an empty
        // file gives an empty string, not nullopt.
        if (ok) contents = std::move(bytes);
    }
    ::close(fd);
    return contents;
}

}  // namespace platform
