#include "platform/movie/TrackTimescale.h"

#include <gtest/gtest.h>


using namespace platform;

namespace {

std::vector<FramePlace> framesAt(std::vector<int64_t> ticks, int64_t duration) {
    std::vector<FramePlace> frames;
    for (int64_t tick : ticks) frames.push_back(FramePlace{tick, duration, int64_t(frames.size()), 0, 0});
    return frames;
}

}  // namespace

TEST(TrackTimescale, KeepsTheTicksWhileTheyFitElseTheCoarsestExactScale) {
    struct Case {
        std::vector<int64_t> ticks;
        int64_t duration;
        long scale;
    } cases[] = {
        {{0, 333, 666}, 333, 10000},
        {{0}, 333, 10000},
        {{2147485000}, 10000, 10000},                         // one frame: no step
        {{0, 2147480000}, 10000, 10000},                      // the last step that fits
        {{0, 2147483647}, 1, 0},                              // one tick too far, and no coarser scale holds 1
        {{0, 2147485000, 2147495000}, 10000, 2},              // half seconds
        {{0, 10000, 3000000000}, 10000, 1},                   // whole seconds
        {{2500, 2147492500, 2147495000}, 2500, 4},            // quarter seconds
        {{0, 2147485000}, 333, 0},                            // no common unit
        {{0, 100}, 2147483647, 0},                            // a duration no scale holds
        {{0, 50000000000000LL}, 10000, 0},                    // whole seconds, still too far apart
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrackTimescale(framesAt(c.ticks, c.duration), 10000), c.scale) << c.ticks.back();
}
