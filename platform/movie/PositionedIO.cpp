/*
 * Loops over pwrite and pread, which take the offset as an argument and leave the descriptor's own
 * position alone. A false result can leave part of the buffer already transferred.
 */
#include "platform/movie/PositionedIO.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

bool WriteAll(int fd, const char* data, size_t size, int64_t offset) {
    while (size > 0) {
        ssize_t n = pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n, size -= size_t(n), offset += n;
    }
    return true;
}

bool ReadAll(int fd, char* data, size_t size, int64_t offset) {
    while (size > 0) {
        ssize_t n = pread(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended before `size` bytes.
        if (n <= 0) return false;
        data += n, size -= size_t(n), offset += n;
    }
    return true;
}

}  // namespace platform
