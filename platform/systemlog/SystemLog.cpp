#include "platform/systemlog/SystemLog.h"

#include <errno.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace platform {

void SystemLog(const std::string& message) {
    syslog(LOG_NOTICE, "%s", message.c_str());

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
    std::string line = prefix + message;
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    // One write, so that lines of different threads do not interleave.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace platform
