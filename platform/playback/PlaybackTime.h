// A movie time: a count of units at a time scale (units per second), and flags.
#pragma once

#include <cstdint>

namespace platform {

struct PlaybackTime {
    int64_t timeValue = 0;
    int64_t timeScale = 1;
    long flags = 0;
};

}  // namespace platform
