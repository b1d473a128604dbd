/*
 * Checks how settings are read from QVX_ environment variables and what the log calls print. The
 * settings tests set a variable, read it back through the bridge and unset the short names again,
 * since the environment is shared by the whole process. The log tests go through capture, which
 * sets the global g_bDumpMsg for one call and collects both output streams.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "bridge/DebugLog.h"
#include "bridge/Settings.h"

namespace {

TEST(GetRegKey, UnsetEmptyAndDigitsThenLetters) {
    unsetenv("QVX_TestKey");
    EXPECT_EQ(GetRegKey("TestKey", 42), 42);
    setenv("QVX_TestKey", "", 1);
    // Set but empty is not the same as unset: it reads as 0, not as the default.
    EXPECT_EQ(GetRegKey("TestKey", 42), 0);
    setenv("QVX_TestKey", "17abc", 1);
    EXPECT_EQ(GetRegKey("TestKey", 42), 17);
    unsetenv("QVX_TestKey");
}

// With the prefix and the terminator, 507 letters make 4 + 507 + 1 = 512 characters and 508 make
// 513. The default 1 shows that the longer name was not looked up at all: cut to 507 letters it
// would have found the 5.
TEST(GetRegKey, KeyTooLongForTheNameBufferCountsAsUnset) {
    std::string longest(507, 'k');
    std::string tooLong(508, 'k');
    setenv(("QVX_" + longest).c_str(), "5", 1);
    setenv(("QVX_" + tooLong).c_str(), "6", 1);
    EXPECT_EQ(GetRegKey(longest.c_str(), 1), 5);
    EXPECT_EQ(GetRegKey(tooLong.c_str(), 1), 1);
}

TEST(ColourDepth, UnsetCountsAsOnAndOnlyTheLowerCaseBName) {
    unsetenv("QVX_Use16bitsColorDepth");
    // Environment names are case-sensitive, so this 0 under the other spelling must not turn the
    // switch off.
    setenv("QVX_Use16BitsColorDepth", "0", 1);
    EXPECT_TRUE(Check_Use16BitsColorDepth());
    setenv("QVX_Use16bitsColorDepth", "0", 1);
    EXPECT_FALSE(Check_Use16BitsColorDepth());
    setenv("QVX_Use16bitsColorDepth", "2", 1);
    EXPECT_TRUE(Check_Use16BitsColorDepth());
    unsetenv("QVX_Use16bitsColorDepth");
    unsetenv("QVX_Use16BitsColorDepth");
}

// Runs `emit` with the switch as given and returns what reached stdout and
// stderr.
struct Output {
    std::string out, err;
};
template <typename F>
Output capture(bool dumpMsg, F emit) {
    bool saved = g_bDumpMsg;
    g_bDumpMsg = dumpMsg;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    emit();
    // Moves what stdio still buffers into the capture before it is read.
    fflush(stdout);
    Output o{testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    g_bDumpMsg = saved;
    return o;
}

// The calls that print nothing: the switched messages with the switch off,
// and AutoPrint whatever the switch.
TEST(DebugLog, SilentCallsPrintNothing) {
    struct Case {
        const char* what;
        bool dumpMsg;
        void (*call)();
    } cases[] = {
        {"dprintf", false, [] { dprintf("hidden %d", 1); }},
        {"wide dprintf", false, [] { dprintf(L"hidden %d", 2); }},
        {"logE", false, [] { logE("hidden %d", 3); }},
        {"wide logE", false, [] { logE(L"hidden %d", 4); }},
        {"AutoPrint", false, [] { AutoPrint a("name"), w(L"name"); }},
        {"AutoPrint", true, [] { AutoPrint a("name"), w(L"name"); }},
    };
    for (const Case& c : cases) {
        Output o = capture(c.dumpMsg, c.call);
        EXPECT_EQ(o.out, "") << c.what << (c.dumpMsg ? ", switch on" : ", switch off");
        EXPECT_EQ(o.err, "") << c.what << (c.dumpMsg ? ", switch on" : ", switch off");
    }
}

TEST(DebugLog, DprintfReachesTheSystemLogAsFormattedWithNoPrefix) {
    d_init("SomeModule");
    Output o = capture(true, [] { dprintf("[LayerMixer][CompositeWithBuffer]Entering %d", 5); });
    EXPECT_EQ(o.out, "");
    ASSERT_GE(o.err.size(), 1u);
    // The match starts at the bracket that ends the log's own header, so the module name given to
    // d_init would break it if it stood before the message.
    EXPECT_NE(o.err.find("] [LayerMixer][CompositeWithBuffer]Entering 5\n"), std::string::npos) << o.err;
    Output wide = capture(true, [] { dprintf(L"wide %ls", L"\u00e9"); });
    EXPECT_NE(wide.err.find("] wide \xC3\xA9\n"), std::string::npos) << wide.err;
}

TEST(DebugLog, MessagesAreCutAt1022Characters) {
    std::string exact(1022, 'a'), over(1023, 'b');
    Output whole = capture(true, [&] { dprintf("%s", exact.c_str()); });
    EXPECT_NE(whole.err.find(exact + "\n"), std::string::npos);
    Output cut = capture(true, [&] { dprintf("%s", over.c_str()); });
    // The leading bracket and the newline pin both ends. Without the bracket, an uncut run of 1023
    // letters would match too, since its last 1022 letters fit.
    EXPECT_NE(cut.err.find("] " + over.substr(0, 1022) + "\n"), std::string::npos);
    std::wstring wover(1023, L'c');
    Output wcut = capture(true, [&] { dprintf(L"%ls", wover.c_str()); });
    EXPECT_NE(wcut.err.find("] " + std::string(1022, 'c') + "\n"), std::string::npos);
}

void callLogC(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    logC(32, fmt, args);
    va_end(args);
}

TEST(DebugLog, LogCPrintsEvenWithTheSwitchOffAndLogEOnlyWithItOn) {
    Output c = capture(false, [] { callLogC("green %d", 1); });
    // The first argument of logC, 32, appears as the colour code, and the newline comes before the
    // reset.
    EXPECT_EQ(c.out, "\x1b[1;32mgreen 1\n\x1b[0m");
    Output e = capture(true, [] { logE("red %s", "x"); });
    EXPECT_EQ(e.out, "\x1b[1;31mred x\n\x1b[0m");
}

}  // namespace
