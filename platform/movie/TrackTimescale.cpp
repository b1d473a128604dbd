/*
 * Tests the given scale first, then the coarsest exact one from a running gcd.
 */
#include "platform/movie/TrackTimescale.h"

#include <numeric>

namespace platform {
namespace {

bool fits(const std::vector<FramePlace>& shown, long tickScale, long scale) {
    // The product of ticks and scale can pass 64 bits.
    auto units = [&](int64_t ticks) { return int64_t(__int128(ticks) * scale / tickScale); };
    for (size_t i = 0; i < shown.size(); ++i) {
        if (!FitsTrack(units(shown[i].duration))) return false;
        if (i > 0 && !FitsTrack(units(shown[i].tick - shown[i - 1].tick))) return false;
    }
    return true;
}

}  // namespace

long TrackTimescale(const std::vector<FramePlace>& shown, long tickScale) {
    if (tickScale <= 0) return 0;
    if (fits(shown, tickScale, tickScale)) return tickScale;
    // The largest number of ticks that every time and duration is a multiple of.
    int64_t unit = tickScale;
    for (const FramePlace& frame : shown) unit = std::gcd(std::gcd(unit, frame.tick), frame.duration);
    // With tickScale 90000 and every time a multiple of 3000, unit is 3000 and the scale 30: a
    // duration of 3000000000 ticks becomes 1000000 units.
    long scale = long(tickScale / unit);
    return fits(shown, tickScale, scale) ? scale : 0;
}

}  // namespace platform
