// The clock the platform's deadlines and timestamps share: the monotonic one,
// which never steps when the wall clock is set.
#pragma once

#include <time.h>

#include <cstdint>

namespace platform {

inline int64_t MonotonicNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

inline timespec MonotonicTimespec(int64_t nanoseconds) {
    return timespec{time_t(nanoseconds / 1000000000), long(nanoseconds % 1000000000)};
}

}  // namespace platform
