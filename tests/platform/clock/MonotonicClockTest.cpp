// The clock the platform services time their deadlines on.
#include <gtest/gtest.h>

#include "platform/clock/MonotonicClock.h"

using namespace platform;

TEST(MonotonicClock, TimespecsRoundTripAndTheClockNeverGoesBack) {
    // The values straddle the carry: 999999999 stays at 0 s, 1000000000 becomes 1 s and 0 ns, and
    // the last is 86400 s and 7 ns.
    for (int64_t ns : {int64_t(0), int64_t(999999999), int64_t(1000000000), int64_t(86400) * 1000000000 + 7}) {
        const timespec t = MonotonicTimespec(ns);
        EXPECT_EQ(int64_t(t.tv_sec) * 1000000000 + t.tv_nsec, ns);
        EXPECT_LT(t.tv_nsec, 1000000000);
    }
    // Equal readings pass; only a step backwards fails.
    const int64_t first = MonotonicNanoseconds();
    EXPECT_GE(MonotonicNanoseconds(), first);
}
