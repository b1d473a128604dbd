// A host process for one player, started afresh by each case of the host
// test so that no earlier case's threads or heaps stand in for its own.
//
//     playback_host arena-limit FILE     sets M_ARENA_MAX to 1, plays, then
//                                        starts 16 threads that allocate;
//                                        prints the heaps malloc_info counts
//                                        and the allocator settings changed
//                                        by anything but the host
//     playback_host host-threads FILE with|without
//                                        16 threads that allocate, after a
//                                        play or with no player; prints the
//                                        heaps
//     playback_host delete FILE          plays, deletes the player; prints
//                                        the calls that walk the process's
//                                        heaps made meanwhile
//
// Exit status 0 when the count was printed, 2 when the player does not open
// or play.
#include <dlfcn.h>
#include <malloc.h>
#include <stdio.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/playback/PlaybackMovie.h"
#include "tests/support/ProcessThreads.h"

using platform::PlaybackMovie;

namespace {

std::atomic<bool> counting{false};
std::atomic<int> heapWalks{0};
std::atomic<bool> hostSets{false};
std::atomic<int> settingsChanged{0};

void countWalk() {
    if (counting.load()) heapWalks.fetch_add(1);
}

// The heaps glibc's malloc_info lists, one <heap nr=...> element each.
int heapCount() {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (!out) return -1;
    malloc_info(0, out);
    fclose(out);
    int count = 0;
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++count;
    std::free(text);
    return count;
}

// Threads that each allocate and keep a block until the count is taken, so
// that each has asked glibc for a heap.
void* volatile kept[64];

int heapsWithAllocatingThreads(int threads) {
    std::atomic<int> allocated{0};
    std::atomic<bool> counted{false};
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&, i] {
            kept[i] = std::malloc(9000);  // where the compiler cannot drop it
            allocated.fetch_add(1);
            while (!counted.load()) std::this_thread::yield();
            std::free(kept[i]);
        });
    while (allocated.load() < threads) std::this_thread::yield();
    const int heaps = heapCount();
    counted.store(true);
    for (std::thread& worker : workers) worker.join();
    return heaps;
}

std::unique_ptr<PlaybackMovie> playing(const char* path) {
    auto movie = PlaybackMovie::open(path);
    if (!movie) std::exit(2);
    movie->play();
    return movie;
}

// Until the decoder and the output have both run: the position moves.
void waitUntilPlayed(const PlaybackMovie& movie) {
    if (!testsupport::WaitUntil([&] { return movie.currentTime().timeValue > 0; })) std::exit(2);
}

}  // namespace

// The allocator's settings: the host's own calls go through; any other is
// counted as well. Counted, not left to the heaps it would change, since
// glibc fixes its limit of heaps the first time a thread needs one: a
// setting made after that changes nothing that can be seen.
extern "C" int mallopt(int parameter, int value) noexcept {
    if (!hostSets.load()) settingsChanged.fetch_add(1);
    using Real = int (*)(int, int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "mallopt"));
    return real ? real(parameter, value) : 0;
}

// Every glibc call that walks all of the process's heaps, counted.
extern "C" int malloc_trim(size_t) noexcept {
    countWalk();
    return 0;
}
extern "C" void malloc_stats() noexcept { countWalk(); }
extern "C" struct mallinfo2 mallinfo2() noexcept {
    countWalk();
    return {};
}

int main(int argc, char** argv) {
    if (argc < 3) return 64;
    const std::string scenario = argv[1];
    const char* path = argv[2];
    if (scenario == "arena-limit") {
        hostSets.store(true);
        mallopt(M_ARENA_MAX, 1);
        hostSets.store(false);
        auto movie = playing(path);
        waitUntilPlayed(*movie);
        const int heaps = heapsWithAllocatingThreads(16);
        std::printf("%d %d\n", heaps, settingsChanged.load());
        return 0;
    }
    if (scenario == "host-threads" && argc == 4) {
        std::unique_ptr<PlaybackMovie> movie;
        if (std::strcmp(argv[3], "with") == 0) {
            movie = playing(path);
            waitUntilPlayed(*movie);
        }
        std::printf("%d\n", heapsWithAllocatingThreads(16));
        return 0;
    }
    if (scenario == "delete") {
        auto movie = playing(path);
        waitUntilPlayed(*movie);
        counting.store(true);
        movie.reset();
        counting.store(false);
        std::printf("%d\n", heapWalks.load());
        return 0;
    }
    return 64;
}
