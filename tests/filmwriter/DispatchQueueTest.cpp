#include "platform/dispatch/DispatchQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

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
