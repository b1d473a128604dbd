// A GoogleTest program with one skipped test, for test_skip_rule.py; not a
// CTest entry of its own.
#include <gtest/gtest.h>

TEST(SkipRule, Skips) { GTEST_SKIP() << "needs tool-e"; }

TEST(SkipRule, Runs) { SUCCEED(); }
