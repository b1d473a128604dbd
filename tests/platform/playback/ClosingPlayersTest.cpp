// Players closed on many threads at once, each round in a child process
// that has closed none before. Where another allocator serves malloc (a
// sanitizer build, or a host that preloads one), glibc's own heaps are set
// up by the first trim that a closing player asks for, and a trim that
// starts meanwhile must not walk them half set up.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/playback/PlaybackMovie.h"
#include "tests/media/TestMedia.h"

using namespace platform;

namespace {

constexpr int kRounds = 40;
constexpr int kPlayers = 16;

// The child's part: exits 0 once every player is closed, 2 when one does not open.
[[noreturn]] void closeAtOnce(const std::string& path) {
    std::vector<std::unique_ptr<PlaybackMovie>> players(kPlayers);
    for (auto& player : players)
        if (!(player = PlaybackMovie::open(path))) _exit(2);
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> closers;
    for (auto& player : players)
        closers.emplace_back([&] {
            ready.fetch_add(1);
            while (!go.load()) std::this_thread::yield();
            player.reset();
        });
    while (ready.load() < kPlayers) std::this_thread::yield();
    go.store(true);
    for (std::thread& closer : closers) closer.join();
    _exit(0);
}

}  // namespace

TEST(ClosingPlayers, ManyThreadsAtOnceFirstInTheProcess) {
    testmedia::TempFolder folder;
    const std::string path = folder.file("tone.wav");
    testmedia::writeToneWav(path, 8000, 800);
    for (int round = 0; round < kRounds; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) closeAtOnce(path);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "round " << round << ": the child " << (WIFSIGNALED(status) ? "died of signal " : "exited with ")
            << (WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    }
}
