// The main() of every GoogleTest program: GoogleTest's own, and the skip rule.
#include <gtest/gtest.h>

#include "SkipRule.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testsupport::FailSkipsInCI();
    return RUN_ALL_TESTS();
}
