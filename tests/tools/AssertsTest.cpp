// The sanitizer build runs the asserts that state the code's preconditions.
#include <cassert>

#include <gtest/gtest.h>

TEST(Asserts, RunInTheSanitizerBuild) {
    EXPECT_DEATH(assert(false && "a broken precondition"), "a broken precondition");
}
