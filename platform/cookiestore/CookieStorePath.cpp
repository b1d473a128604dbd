/*
 * Falls from one source to the next until one gives a path: the store's variable, the data
 * directory, the home directory, the account database. An empty string means that a source gave
 * nothing; when all fail it reaches the caller, and CookieStore takes an empty path for an empty
 * store. No folder is created here.
 */
#include "platform/cookiestore/CookieStorePath.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {

namespace {

const char* const kApplicationFolder = "Vellum";
const char* const kStoreFile = "cookies.sqlite";

std::string nonEmptyVariable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string homeDirectory() {
    std::string home = nonEmptyVariable("HOME");
    if (!home.empty()) return home;
    // No HOME (a service, a stripped environment): the account's own entry.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit to report; 16384 bytes serve then.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives 0 with found null. The result is copied to a string before
    // buffer, which pw_dir points into, goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return std::string();
}

std::string userDataDirectory() {
    // The XDG rules ignore a relative XDG_DATA_HOME.
    std::string data = nonEmptyVariable("XDG_DATA_HOME");
    if (!data.empty() && data.front() == '/') return data;
    std::string home = homeDirectory();
    if (home.empty()) return std::string();
    return home + "/.local/share";
}

}  // namespace

std::string SharedCookieStorePath() {
    std::string configured = nonEmptyVariable(kCookieStoreVariable);
    if (!configured.empty()) return configured;
    std::string data = userDataDirectory();
    if (data.empty()) return std::string();
    return data + "/" + kApplicationFolder + "/" + kStoreFile;
}

}  // namespace platform
