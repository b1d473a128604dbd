#include "modules/filmwriter/WorkingMoviePath.h"

#include <climits>
#include <filesystem>
#include <system_error>

#include "platform/movie/WritableMovie.h"

namespace fs = std::filesystem;

std::string stringByDeletingPathExtension(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.find_last_of('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = p.find_last_of('.');
    // A leading dot names a hidden file, and a trailing one ends no extension.
    if (dot == std::string::npos || dot < start || dot == start || dot + 1 == p.size()) return p;
    return p.substr(0, dot);
}

namespace {

// Free, or a working movie left behind that may be replaced.
bool usable(const std::string& candidate, const std::function<bool(const std::string&)>& inUse) {
    std::error_code error;
    fs::file_status status = fs::symlink_status(candidate, error);
    if (status.type() == fs::file_type::not_found) return true;
    if (error) return false;
    return status.type() == fs::file_type::regular && platform::WritableMovie::isWorkingMovieFile(candidate) &&
           !(inUse && inUse(candidate));
}

// `base` with `suffix`, its last component cut (at a character's start) so
// that the name fits the file system's limit.
std::string withSuffix(const std::string& base, const std::string& suffix) {
    size_t slash = base.find_last_of('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t end = base.size();
    while (end > start && end - start + suffix.size() > NAME_MAX) {
        --end;
        while (end > start && (static_cast<unsigned char>(base[end]) & 0xC0) == 0x80) --end;
    }
    return base.substr(0, end) + suffix;
}

}  // namespace

std::string ChooseWorkingMoviePath(const std::string& target,
                                   const std::function<bool(const std::string&)>& inUse) {
    std::string base = stringByDeletingPathExtension(target);
    fs::path normalTarget = fs::path(target).lexically_normal();
    for (int n = 0; n < 100; ++n) {
        std::string candidate = n == 0 ? base : withSuffix(base, n == 1 ? ".working" : ".working-" + std::to_string(n));
        if (fs::path(candidate).lexically_normal() == normalTarget) continue;
        if (usable(candidate, inUse)) return candidate;
    }
    return std::string();
}
