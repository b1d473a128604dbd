// The switch is read once when the program is loaded: this test runs itself
// again with QVX_DumpMsg set to each value and reads the answer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "SkipRule.h"
#include "bridge/DebugLog.h"

namespace {

const char* self;

std::string runWith(const char* value) {
    std::string command = value ? std::string("QVX_DumpMsg='") + value + "' " : std::string("env -u QVX_DumpMsg ");
    command += std::string(self) + " --print-switch";
    FILE* pipe = popen(command.c_str(), "r");
    char answer[16] = {};
    if (pipe) {
        if (!fgets(answer, sizeof answer, pipe)) answer[0] = '\0';
        pclose(pipe);
    }
    return answer;
}

TEST(DumpMsgSwitch, ReadOnceAtLoad) {
    struct Case {
        const char* value;
        const char* expected;
    } cases[] = {{nullptr, "off"}, {"1", "on"}, {"7", "on"}, {"-1", "on"},
                 {"0", "off"}, {"", "off"}, {"abc", "off"},
                 // Beyond the range of int: still a nonzero number.
                 {"4294967296", "on"}, {"-4294967296", "on"}, {"99999999999999999999", "on"}};
    for (const Case& c : cases) {
        EXPECT_EQ(runWith(c.value), c.expected) << (c.value ? c.value : "(unset)");
    }
}

}  // namespace

int main(int argc, char** argv) {
    self = argv[0];
    if (argc == 2 && std::string(argv[1]) == "--print-switch") {
        std::printf("%s", g_bDumpMsg ? "on" : "off");
        return 0;
    }
    testing::InitGoogleTest(&argc, argv);
    testsupport::FailSkipsInCI();
    return RUN_ALL_TESTS();
}
