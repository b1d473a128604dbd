// A player in a host's process leaves the host's allocator as it found it:
// it changes none of its settings and never walks the heaps the host owns.
// Each case runs a host process of its own (playback_host), since this
// program's own threads and heaps would stand in for the host's.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>

#include "tests/media/TestMedia.h"

namespace {

struct HostRun {
    int status = -1;
    std::string output;
};

HostRun runHost(const std::string& arguments) {
    HostRun run;
    const std::string command = std::string("'") + QVX_PLAYBACK_HOST + "' " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// The one number a host run prints; -1 when it failed.
int countFrom(const std::string& arguments) {
    const HostRun run = runHost(arguments);
    EXPECT_EQ(run.status, 0) << arguments << ": " << run.output;
    return run.status == 0 ? std::stoi(run.output) : -1;
}

class HostAllocator : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.path().empty());
        testmedia::writeToneWav(tone_, 8000, 16000);
    }
    testmedia::TempFolder folder_;
    const std::string tone_ = folder_.file("tone.wav");
};

// glibc's heaps count for nothing where a sanitizer's allocator serves
// malloc; those cases belong to the plain build.
#ifndef QVX_SANITIZED_BUILD
TEST_F(HostAllocator, AHostThatAllowsOneHeapKeepsOneAfterAPlay) {
    const HostRun run = runHost("arena-limit '" + tone_ + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    int heaps = -1, changed = -1;
    ASSERT_EQ(std::sscanf(run.output.c_str(), "%d %d", &heaps, &changed), 2) << run.output;
    EXPECT_EQ(heaps, 1);
    EXPECT_EQ(changed, 0) << "allocator settings changed by the player";
}

TEST_F(HostAllocator, HostThreadsGetNoFewerHeapsAfterAPlay) {
    const int without = countFrom("host-threads '" + tone_ + "' without");
    const int with = countFrom("host-threads '" + tone_ + "' with");
    // Each thread a heap, and the main one, up to glibc's own limit of
    // eight a processor.
    EXPECT_GE(without, std::min(17, 8 * get_nprocs()));
    EXPECT_GE(with, without);
}
#endif

TEST_F(HostAllocator, DeletingAPlayerWalksNoHeap) {
    EXPECT_EQ(countFrom("delete '" + tone_ + "'"), 0);
}

}  // namespace
