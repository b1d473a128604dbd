// The shared sound device, watched from outside: SDL's disk driver plays it,
// and SDL runs one thread named "SDLAudioP<n>" for an open device, from the
// device's opening until its closing.
#include "platform/audiooutput/AudioOutput.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ProcessThreads.h"

using namespace platform;
using Clock = std::chrono::steady_clock;

namespace {

// How long the device promises to stay open after its last output goes.
constexpr auto kKeepOpen = std::chrono::seconds(5);
using testsupport::WaitUntil;

// SDL's threads of open playback devices in this process.
std::vector<pid_t> deviceThreads() {
    std::vector<pid_t> found;
    for (pid_t tid : testsupport::ThreadIds())
        if (testsupport::ThreadName(tid).rfind("SDLAudioP", 0) == 0) found.push_back(tid);
    return found;
}

// One player's output, counting the calls of its render function.
class Player {
public:
    // Opens the output and starts it; returns as soon as it is open.
    void open() {
        output_ = AudioOutput::open(&Player::render, this);
        ASSERT_NE(output_, nullptr);
        ASSERT_FALSE(output_->toNoDevice()) << "SDL's disk driver did not open; the outputs play to the clock";
        channels_ = output_->channels();
        bytesPerSecond_ = off_t(output_->sampleRate()) * channels_ * off_t(sizeof(float));
        output_->resume();
    }
    off_t bytesPerSecond() const { return bytesPerSecond_; }
    bool waitUntilRendered() {
        const int seen = renders_.load();
        return WaitUntil([&] { return renders_.load() > seen; });
    }
    void close() { output_.reset(); }

private:
    static void render(void* context, float* samples, int frames) {
        auto* player = static_cast<Player*>(context);
        std::fill(samples, samples + size_t(frames) * player->channels_, 0.0f);
        player->renders_.fetch_add(1);
    }
    std::unique_ptr<AudioOutput> output_;
    int channels_ = 0;
    off_t bytesPerSecond_ = 0;
    std::atomic<int> renders_{0};
};

class SharedSoundDevice : public testing::Test {
protected:
    // The device is the process's: the first output of the first test
    // opens it with the driver chosen here.
    static void SetUpTestSuite() {
        char dir[] = "/tmp/qvx-shared-device-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (dir_ + "/played.raw").c_str(), 1);
    }
    static void TearDownTestSuite() {
        // The device may still be open on the file; an unlinked file keeps it writable.
        unlink((dir_ + "/played.raw").c_str());
        rmdir(dir_.c_str());
    }
    // What the disk driver has written so far to the open device's file.
    static off_t playedBytes() {
        struct stat info;
        return stat((dir_ + "/played.raw").c_str(), &info) == 0 ? info.st_size : 0;
    }
    static std::string dir_;
};

std::string SharedSoundDevice::dir_;

}  // namespace

TEST_F(SharedSoundDevice, ClosesAfterTheLastOutputGoesAndOpensAgainForTheNext) {
    Player first;
    ASSERT_NO_FATAL_FAILURE(first.open());
    ASSERT_TRUE(first.waitUntilRendered());
    const std::vector<pid_t> opened = deviceThreads();
    ASSERT_EQ(opened.size(), 1u);

    first.close();
    ASSERT_TRUE(WaitUntil([] { return deviceThreads().empty(); })) << "the device stays open with no output";

    Player next;
    ASSERT_NO_FATAL_FAILURE(next.open());
    EXPECT_TRUE(next.waitUntilRendered()) << "the reopened device does not play";
    const std::vector<pid_t> reopened = deviceThreads();
    ASSERT_EQ(reopened.size(), 1u);
    EXPECT_NE(reopened[0], opened[0]);
}

TEST_F(SharedSoundDevice, AnOutputOpenedWithinTheKeepOpenTimeReusesTheDevice) {
    // The clock only tells whether an attempt counts: when more than the
    // keep-open time passed between the last output going and the next one
    // opening (a machine that stood still), the device may rightly have
    // closed, and the attempt is made again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        Player last;
        ASSERT_NO_FATAL_FAILURE(last.open());
        ASSERT_TRUE(last.waitUntilRendered());
        const std::vector<pid_t> device = deviceThreads();
        ASSERT_EQ(device.size(), 1u);
        const off_t second = last.bytesPerSecond();

        const auto lastGoes = Clock::now();
        last.close();
        // An open device plays on, silence now: let it write a second of it,
        // unless it closes first.
        const off_t played = playedBytes();
        ASSERT_TRUE(WaitUntil([&] { return playedBytes() >= played + second || deviceThreads() != device; }));
        const std::vector<pid_t> withNoOutput = deviceThreads();
        Player next;
        ASSERT_NO_FATAL_FAILURE(next.open());
        const bool withinKeepOpen = Clock::now() - lastGoes < kKeepOpen;
        const std::vector<pid_t> withNext = deviceThreads();
        EXPECT_TRUE(next.waitUntilRendered()) << "the device does not play the next output";
        if (!withinKeepOpen) continue;

        EXPECT_EQ(withNoOutput, device) << "the device closed well before the keep-open time";
        EXPECT_EQ(withNext, device) << "the next output opened another device";
        return;
    }
    FAIL() << "every attempt took longer than the keep-open time; nothing was checked";
}
