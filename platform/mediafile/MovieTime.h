// Movie time: a count of ticks at a time scale (ticks per second).
#pragma once

#include <cstdint>

namespace platform {

struct MovieTime {
    int64_t timeValue = 0;
    long timeScale = 1;
};

struct MovieTimeRange {
    MovieTime time;
    MovieTime duration;
};

inline MovieTime MakeTime(int64_t timeValue, long timeScale) { return MovieTime{timeValue, timeScale}; }
inline MovieTimeRange MakeTimeRange(MovieTime time, MovieTime duration) { return MovieTimeRange{time, duration}; }
inline constexpr MovieTime ZeroTime{0, 1};

}  // namespace platform
