// The movie writer's time: ticks of 1/10000 s.
#pragma once

#include <cstdint>

constexpr long kTimeScale = 10000;
// 2^63: the first tick count that does not fit.
constexpr double kTickLimit = 9223372036854775808.0;

// Seconds as ticks, truncated; false when not a number, negative or too large.
inline bool TicksOf(double seconds, int64_t& ticks) {
    double t = seconds * double(kTimeScale);
    if (!(t >= 0.0) || !(t < kTickLimit)) return false;
    ticks = int64_t(t);
    return true;
}
