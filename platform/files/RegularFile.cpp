/*
 * Opens the path first and checks the type on the descriptor, which the caller must close.
 */
#include "platform/files/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int OpenRegularFileToRead(const std::string& path, int64_t* size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Written only on success; after -1 the caller's value is unchanged.
    if (size) *size = int64_t(status.st_size);
    return fd;
}

}  // namespace platform
