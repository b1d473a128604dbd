#include "platform/systemlog/SystemLog.h"

#include <errno.h>
#include <paths.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace platform {

namespace {

// Lines are written to standard error in pieces of about this size.
constexpr size_t kWriteSize = 64 * 1024;

std::string linePrefix() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char prefix[160];
    std::snprintf(prefix, sizeof prefix, "%s.%03lld %s[%d:%ld] ", stamp, static_cast<long long>(millis),
                  program_invocation_short_name, static_cast<int>(getpid()),
                  static_cast<long>(syscall(SYS_gettid)));
    return prefix;
}

// syslog(3) tries to reach the daemon afresh on every call while none has
// answered; one try here stands for a whole run of lines.
bool logDaemonListens() {
    int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, _PATH_LOG, sizeof address.sun_path - 1);
    bool listens = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    return listens;
}

void writeLines(const std::string& message, size_t count) {
    std::string body = message;
    if (body.empty() || body.back() != '\n') body.push_back('\n');
    std::string chunk;
    while (count > 0) {
        // Whole lines only, each write one piece, so that lines of different
        // threads do not interleave.
        const std::string line = linePrefix() + body;
        size_t lines = std::max<size_t>(1, kWriteSize / line.size());
        if (lines > count) lines = count;
        chunk.clear();
        chunk.reserve(lines * line.size());
        for (size_t i = 0; i < lines; ++i) chunk += line;
        std::fwrite(chunk.data(), 1, chunk.size(), stderr);
        std::fflush(stderr);
        count -= lines;
    }
}

}  // namespace

void SystemLog(const std::string& message) { SystemLogRepeated(message, 1); }

void SystemLogRepeated(const std::string& message, size_t count) {
    if (count == 0) return;
    if (count == 1 || logDaemonListens())
        for (size_t i = 0; i < count; ++i) syslog(LOG_NOTICE, "%s", message.c_str());
    writeLines(message, count);
}

}  // namespace platform
