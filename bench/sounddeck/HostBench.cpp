// What a player costs the host it runs in, each case in a host process of
// its own, best of five, against the same host without the player's part:
//   - 16 host threads allocating and freeing blocks of 1 to 2 KiB after a Play,
//     against the same threads with no player (pairs a second, higher is
//     better; the ratio is with over without);
//   - deleting a player that played, in a host whose heap is 1.7 GB of
//     freed 9000-byte gaps, against the same delete in a small host (time,
//     the ratio is large over small).
//
//     host_bench FILE
#include <malloc.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/playback/PlaybackMovie.h"

using platform::PlaybackMovie;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 5;
constexpr int kHostThreads = 16;
constexpr auto kAllocatingFor = std::chrono::seconds(1);
constexpr size_t kFragmentedBytes = size_t(1700) << 20;
constexpr size_t kGap = 9000;

std::unique_ptr<PlaybackMovie> played(const char* path) {
    auto movie = PlaybackMovie::open(path);
    if (!movie) std::exit(2);
    movie->play();
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (movie->currentTime().timeValue == 0)
        if (Clock::now() > until) std::exit(2);
    return movie;
}

// malloc/free pairs a second of the host's threads together.
double allocatingRate() {
    std::atomic<bool> go{false}, stop{false};
    std::atomic<uint64_t> pairs{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kHostThreads; ++t)
        threads.emplace_back([&, t] {
            void* volatile held[8] = {};
            uint64_t count = 0;
            // Beyond what glibc's per-thread cache keeps, so that each pair
            // goes to the thread's heap, as a host's larger blocks do.
            const size_t size = 1100 + size_t(t) * 64;
            while (!go.load()) std::this_thread::yield();
            while (!stop.load(std::memory_order_relaxed)) {
                for (int i = 0; i < 8; ++i) held[i] = std::malloc(size + size_t(i) * 24);
                for (int i = 0; i < 8; ++i) std::free(held[i]);
                count += 8;
            }
            pairs.fetch_add(count);
        });
    const auto began = Clock::now();
    go.store(true);
    std::this_thread::sleep_for(kAllocatingFor);
    stop.store(true);
    for (auto& thread : threads) thread.join();
    return double(pairs.load()) / std::chrono::duration<double>(Clock::now() - began).count();
}

double deleteSeconds(std::unique_ptr<PlaybackMovie> movie) {
    const auto began = Clock::now();
    movie.reset();
    return std::chrono::duration<double>(Clock::now() - began).count();
}

// A host heap of freed gaps between blocks still held.
std::vector<void*> fragmentedHeap() {
    std::vector<void*> blocks(kFragmentedBytes / kGap);
    for (void*& block : blocks) {
        block = std::malloc(kGap);
        std::memset(block, 1, kGap);
    }
    for (size_t i = 0; i < blocks.size(); i += 2) {
        std::free(blocks[i]);
        blocks[i] = nullptr;
    }
    return blocks;
}

// The child's part: prints one figure.
int child(const std::string& mode, const char* path) {
    if (mode == "alloc-with") {
        auto movie = played(path);
        std::printf("%.0f\n", allocatingRate());
    } else if (mode == "alloc-without") {
        std::printf("%.0f\n", allocatingRate());
    } else if (mode == "delete-large") {
        std::vector<void*> held = fragmentedHeap();
        auto movie = played(path);
        std::printf("%.6f\n", deleteSeconds(std::move(movie)));
    } else if (mode == "delete-small") {
        auto movie = played(path);
        std::printf("%.6f\n", deleteSeconds(std::move(movie)));
    } else {
        return 64;
    }
    return 0;
}

double runChild(const char* self, const char* mode, const char* path) {
    const std::string command = std::string("'") + self + "' --child " + mode + " '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    char line[128] = {};
    const bool read = pipe && fgets(line, sizeof line, pipe);
    const int status = pipe ? pclose(pipe) : -1;
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "host_bench: %s failed\n", mode);
        std::exit(1);
    }
    return std::atof(line);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return child(argv[2], argv[3]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: host_bench FILE\n");
        return 64;
    }
    const char* path = argv[1];
    double with = 0, without = 0, large = 1e9, small = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        with = std::max(with, runChild(argv[0], "alloc-with", path));
        without = std::max(without, runChild(argv[0], "alloc-without", path));
        large = std::min(large, runChild(argv[0], "delete-large", path));
        small = std::min(small, runChild(argv[0], "delete-small", path));
    }
    std::printf("host: %d threads allocating after a Play %.1f M pairs/s, with no player %.1f M pairs/s; "
                "ratio %.2fx (at least 0.9x)\n",
                kHostThreads, with / 1e6, without / 1e6, with / without);
    std::printf("host: a player's delete with a fragmented heap of %zu MiB %.2f ms, in a small host %.2f ms; "
                "ratio %.2fx (at most 1.5x)\n",
                kFragmentedBytes >> 20, large * 1e3, small * 1e3, large / small);
    return 0;
}
