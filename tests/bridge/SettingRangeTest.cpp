// Settings whose value lies beyond the range of int are clamped to it, so
// that the sign and "nonzero" survive.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "bridge/Settings.h"

namespace {

TEST(SettingRange, ValuesAreClampedToInt) {
    struct Case {
        const char* value;
        int expected;
    } cases[] = {
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"4294967296", INT_MAX},
        {"99999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"-99999999999999999999", INT_MIN},
        // What atoi reads of the rest stays as it was.
        {"42", 42},
        {"  -7", -7},
        {"+12abc", 12},
        {"abc", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        setenv("QVX_RangeProbe", c.value, 1);
        EXPECT_EQ(GetRegKey("RangeProbe", 5), c.expected) << c.value;
    }
    unsetenv("QVX_RangeProbe");
    EXPECT_EQ(GetRegKey("RangeProbe", 5), 5);
}

TEST(SettingRange, ColourDepthSwitchStaysOnBeyondInt) {
    for (const char* value : {"4294967296", "-4294967296", "99999999999999999999"}) {
        setenv("QVX_Use16bitsColorDepth", value, 1);
        EXPECT_TRUE(Check_Use16BitsColorDepth()) << value;
    }
    setenv("QVX_Use16bitsColorDepth", "0", 1);
    EXPECT_FALSE(Check_Use16BitsColorDepth());
    unsetenv("QVX_Use16bitsColorDepth");
}

}  // namespace
