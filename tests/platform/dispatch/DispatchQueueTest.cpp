#include "platform/dispatch/DispatchQueue.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

using namespace platform;

TEST(DispatchQueue, BlocksRunOnWorkerThreads) {
    std::mutex mutex;
    std::condition_variable done;
    std::set<std::thread::id> threads;
    int finished = 0;
    for (int i = 0; i < 8; ++i)
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&] {
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
            ++finished;
            done.notify_all();
        });
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return finished == 8; }));
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(DispatchQueue, LongBlocksRunSideBySide) {
    // Each block waits until all four run at once: a queue that ran them one
    // after another would never let them end.
    static std::atomic<int> running{0};  // outlive the blocks, should a block outlive the test
    static std::atomic<int> ended{0};
    for (int i = 0; i < 4; ++i)
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [] {
            ++running;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (running < 4 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            ++ended;
        });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ended < 4 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(ended, 4);
    EXPECT_EQ(running, 4);
}

TEST(DispatchQueue, EveryLongBlockStartsWhateverThePoolHolds) {
    // More blocks than processors, each running until all have started:
    // the queue must start a thread for each rather than wait for one to end.
    static const int count = int(std::max(4u, std::thread::hardware_concurrency())) * 2 + 3;
    static std::atomic<int> running{0};
    static std::atomic<int> ended{0};
    for (int i = 0; i < count; ++i)
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [] {
            ++running;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (running < count && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++ended;
        });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ended < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(running.load(), count);
    EXPECT_EQ(ended.load(), count);
}

namespace {

// Runs `block` on the queue and waits for it, with a generous bound as a hang guard.
bool runsOnTheQueue(std::function<void()> block = [] {}) {
    auto ran = std::make_shared<std::atomic<bool>>(false);
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [ran, block] {
        block();
        *ran = true;
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!*ran && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return *ran;
}

// The exit status of a forked child that runs `child` and ends with its answer;
// an alarm ends a child that hangs.
int inForkedChild(const std::function<bool()>& child) {
    pid_t pid = fork();
    if (pid == 0) {
        alarm(60);
        _exit(child() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

}  // namespace

TEST(DispatchQueue, AForkedChildRunsBlocksOnWorkersOfItsOwn) {
    // The parent's worker stays idle for a while after its block: the child has no such worker.
    ASSERT_TRUE(runsOnTheQueue());
    EXPECT_EQ(inForkedChild([] { return runsOnTheQueue(); }), 0);
}

// AddressSanitizer does not hold its allocator still across a fork: a child
// forked while another thread allocates hangs inside it. The plain build runs
// this one.
#ifndef __SANITIZE_ADDRESS__
TEST(DispatchQueue, ForksWhileOtherThreadsSubmit) {
    // Workers take the queue's lock all the time here; a fork in between must
    // leave the child a queue it can use.
    std::atomic<bool> stop{false};
    std::vector<std::thread> submitters;
    for (int i = 0; i < 4; ++i)
        submitters.emplace_back([&stop] {
            while (!stop) runsOnTheQueue();
        });
    for (int round = 0; round < 20; ++round) {
        int status = inForkedChild([] { return runsOnTheQueue(); });
        EXPECT_EQ(status, 0) << "round " << round;
        if (status != 0) break;
    }
    stop = true;
    for (std::thread& submitter : submitters) submitter.join();
}
#endif

TEST(DispatchQueue, ABlockThatGetsNoThreadIsNotKept) {
    int status = inForkedChild([] {
        // Only a uid that is not root is held to the process limit.
        if (geteuid() == 0 && setuid(65534) != 0) return false;
        rlimit limit{};
        getrlimit(RLIMIT_NPROC, &limit);
        rlimit none = limit;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_NPROC, &none);
        static std::atomic<bool> refusedRan{false}, refusedRanFirst{true};
        bool refused = false;
        try {
            dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [] { refusedRan = true; });
        } catch (const std::system_error&) {
            refused = true;
        }
        setrlimit(RLIMIT_NPROC, &limit);
        // The next block gets a thread, and the refused one is not run before it.
        bool next = runsOnTheQueue([] { refusedRanFirst = refusedRan.load(); });
        return refused && next && !refusedRanFirst && !refusedRan;
    });
    EXPECT_EQ(status, 0);
}
