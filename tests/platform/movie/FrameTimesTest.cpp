#include "platform/movie/FrameTimes.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Frames at `ticks`, each lasting `duration`.
FrameTimes timesOf(const std::vector<int64_t>& ticks, int64_t duration, std::vector<int64_t> earlier = {}) {
    FrameTimes times;
    for (int64_t tick : ticks) times.add(tick, duration);
    times.follow(std::move(earlier));
    return times;
}

}  // namespace

TEST(FrameTimes, TimesOfIndicesBeyondTheFrames) {
    struct Case {
        std::vector<int64_t> earlier;
        int64_t index, tick;
    } cases[] = {
        {{}, 1, 1166},                // a frame's own
        {{}, -1, 1000 - 333},         // nothing before: a period back from the first
        {{}, -2, 1000 - 666},
        {{}, 4, 1333 + 333 * 2},      // beyond the last: periods on from it
        {{500, 833}, -1, 833},        // the frames before, latest first
        {{500, 833}, -2, 500},
        {{500, 833}, -3, 500 - 333},  // beyond them: a period back from the earliest
    };
    for (const Case& c : cases)
        EXPECT_EQ(timesOf({1000, 1166, 1333}, 333, c.earlier).tickOf(c.index), c.tick) << c.index;
}

TEST(FrameTimes, DecodingTimesRiseAcrossEncodersOfOneTrack) {
    // Frames 1/60 s apart that each last 1/30 s, compressed by two encoders
    // that each hold two frames back: the second's decoding times ahead of
    // its first frame follow the first's.
    std::vector<int64_t> track;
    for (int64_t i = 0; i < 20; ++i) track.push_back(i * 10000 / 60);
    std::vector<int64_t> first(track.begin(), track.begin() + 10), second(track.begin() + 10, track.end());
    const int64_t held = 2;
    std::vector<int64_t> decoding;
    FrameTimes a = timesOf(first, 333);
    for (int64_t i = -held; i < a.size() - held; ++i) decoding.push_back(a.tickOf(i));
    FrameTimes b = timesOf(second, 333, first);
    for (int64_t i = -held; i < b.size() - held; ++i) decoding.push_back(b.tickOf(i));
    for (size_t i = 1; i < decoding.size(); ++i) EXPECT_LT(decoding[i - 1], decoding[i]) << i;
    EXPECT_EQ(b.end(), track.back() + 333);
}
