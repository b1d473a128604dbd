/*
 * Checks that places added in any order come out sorted by tick, with one place for each tick.
 */
#include "platform/movie/ShownFrames.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(ShownFrames, TimeOrderAndTheLastAddedOfEachTime) {
    // tick, duration, order, run, packet
    std::vector<FramePlace> added = {
        {300, 100, 0, 0, 0}, {100, 100, 1, 0, 1}, {200, 100, 2, 1, 0}, {100, 50, 3, 2, 0}, {300, 100, 4, 2, 1},
    };
    // At tick 100 order 3 displaces order 1, and at 300 order 4 displaces order 0.
    std::vector<FramePlace> shown = ChooseShownFrames(added);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].tick, 100);
    EXPECT_EQ(shown[0].order, 3);
    EXPECT_EQ(shown[0].duration, 50);
    EXPECT_EQ(shown[1].order, 2);
    EXPECT_EQ(shown[2].order, 4);
    EXPECT_EQ(shown[2].run, 2u);
    EXPECT_TRUE(ChooseShownFrames({}).empty());
}
