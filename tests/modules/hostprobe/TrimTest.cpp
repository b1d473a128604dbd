#include "modules/hostprobe/Trim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct TrimCase {
    const char* before;
    const char* after;
};

class TrimTest : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, CutsTrailingBlanksOnly) {
    // Guard bytes around the text show that nothing outside it is touched.
    std::string storage = std::string("#") + GetParam().before + '\0' + "#";
    char* text = &storage[1];
    size_t length = std::strlen(GetParam().before);
    trim(text);
    EXPECT_STREQ(text, GetParam().after);
    EXPECT_EQ(storage[0], '#');
    EXPECT_EQ(storage[length + 2], '#');
    // Everything after the kept text is NUL up to the old terminator.
    for (size_t i = std::strlen(GetParam().after); i <= length; ++i) EXPECT_EQ(text[i], '\0') << i;
}

INSTANTIATE_TEST_SUITE_P(Texts, TrimTest,
                         testing::Values(TrimCase{"abc  ", "abc"}, TrimCase{"   ", ""}, TrimCase{"", ""},
                                         TrimCase{"abc\t", "abc\t"}, TrimCase{"abc \t ", "abc \t"},
                                         TrimCase{" a b ", " a b"}, TrimCase{"abc", "abc"},
                                         TrimCase{"abc\n ", "abc\n"}));

}  // namespace
