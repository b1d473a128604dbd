// The wake-up the playback and notification threads sleep on.
#include <gtest/gtest.h>

#include <thread>

#include "platform/threads/WakeSignal.h"

using namespace platform;

TEST(WakeSignal, CountsItsPostsAndAnEmptyWaitEndsAtItsBound) {
    WakeSignal signal;
    EXPECT_FALSE(signal.waitFor(0));
    signal.post();
    signal.post();
    EXPECT_TRUE(signal.waitFor(0));
    EXPECT_TRUE(signal.waitFor(0));
    EXPECT_FALSE(signal.waitFor(1));
}

TEST(WakeSignal, APostFromAnotherThreadEndsAWait) {
    WakeSignal signal;
    std::thread poster([&] { signal.post(); });
    EXPECT_TRUE(signal.waitFor(60000));  // the bound only guards against a hang
    poster.join();
}
