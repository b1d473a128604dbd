#include "platform/movie/HiddenOutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>

namespace platform {
namespace {

std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path names, its symbolic links followed (a dangling link
// names the file it would point to).
std::string followLinks(std::string path) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) break;
        std::string link(size_t(PATH_MAX), '\0');
        ssize_t n = ::readlink(path.c_str(), &link[0], link.size());
        if (n <= 0 || size_t(n) >= link.size()) break;
        link.resize(size_t(n));
        path = link[0] == '/' ? link : folderOf(path) + "/" + link;
    }
    return path;
}

// A short name not yet in `folder`.
std::string hiddenName(const std::string& folder) {
    static thread_local std::mt19937 random{std::random_device{}()};
    const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = folder + "/.qvx-";
    for (int i = 0; i < 8; ++i) name += letters[random() % (sizeof letters - 1)];
    return name;
}

bool fail(std::string& error, const std::string& reason) {
    error = reason + ": " + std::strerror(errno);
    return false;
}

// Only a regular file may be replaced: a folder, a pipe, a device or a
// socket at the target stays as it is.
bool replaceable(const std::string& path, std::string& error) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return true;
    error = path + " is not a regular file";
    return false;
}

}  // namespace

std::unique_ptr<HiddenOutputFile> HiddenOutputFile::create(const std::string& target, std::string& error) {
    std::unique_ptr<HiddenOutputFile> file(new HiddenOutputFile());
    file->destination_ = followLinks(target);
    file->folder_ = folderOf(file->destination_);
    if (!replaceable(file->destination_, error)) return nullptr;
    // Mode 0666 less the umask, as any new file gets it.
    file->fd_ = ::open(file->folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (file->fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        for (int attempt = 0; attempt < 100 && file->fd_ < 0; ++attempt) {
            file->hiddenName_ = hiddenName(file->folder_);
            file->fd_ = ::open(file->hiddenName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (file->fd_ < 0 && errno != EEXIST) break;
        }
    }
    if (file->fd_ < 0) {
        file->hiddenName_.clear();
        fail(error, "cannot create a file beside " + target);
        return nullptr;
    }
    struct stat status;
    if (::stat(file->destination_.c_str(), &status) == 0 && S_ISREG(status.st_mode))
        (void)::fchmod(file->fd_, status.st_mode & 07777);
    return file;
}

HiddenOutputFile::~HiddenOutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !hiddenName_.empty()) ::unlink(hiddenName_.c_str());
}

bool HiddenOutputFile::commit(std::string& error) {
    if (!hiddenName_.empty()) {
        if (!replaceable(destination_, error)) return false;
        if (::rename(hiddenName_.c_str(), destination_.c_str()) != 0)
            return fail(error, "cannot replace " + destination_);
        committed_ = true;
        return true;
    }
    std::string self = "/proc/self/fd/" + std::to_string(fd_);
    auto link = [&](const std::string& name) {
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        // Without /proc, the file itself (a privilege the caller may have).
        return errno != EEXIST && ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
    };
    if (link(destination_)) {
        committed_ = true;
        return true;
    }
    if (errno != EEXIST) return fail(error, "cannot write " + destination_);
    if (!replaceable(destination_, error)) return false;
    // Something is there: the file gets a hidden name for a moment, then takes its place.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = hiddenName(folder_);
        if (!link(name)) {
            if (errno == EEXIST) continue;
            return fail(error, "cannot write beside " + destination_);
        }
        if (::rename(name.c_str(), destination_.c_str()) != 0) {
            int saved = errno;
            ::unlink(name.c_str());
            errno = saved;
            return fail(error, "cannot replace " + destination_);
        }
        committed_ = true;
        return true;
    }
    return fail(error, "cannot write beside " + destination_);
}

}  // namespace platform
