/*
 * Runs a list of jobs on worker threads and collects them by index, checking order, the bound on
 * work ahead, and stopping early. In the first test the caller calls wait(i), then release(i), for
 * each index in turn, while the jobs count their starts under a mutex shared with the caller. The
 * second destroys the pool while its first job is still running.
 */
#include "platform/movie/InOrderWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace platform;

namespace {

struct Watch {
    std::mutex mutex;
    size_t started = 0, released = 0, mostHeld = 0;
};

}  // namespace

// Results taken in order while the workers never run more than the bound
// beyond what the caller has released; a failed job says so.
TEST(InOrderWorkers, ResultsInOrderWithinTheBound) {
    for (size_t ahead : {1u, 2u, 5u}) {
        Watch watch;
        std::vector<int> results(20, -1);
        std::vector<InOrderWorkers::Job> jobs;
        for (size_t i = 0; i < results.size(); ++i)
            jobs.push_back([&, i](const std::atomic<bool>&) {
                {
                    std::lock_guard<std::mutex> lock(watch.mutex);
                    ++watch.started;
                    watch.mostHeld = std::max(watch.mostHeld, watch.started - watch.released);
                }
                results[i] = int(i * i);
                return i != 13;
            });
        InOrderWorkers workers(std::move(jobs), 4, ahead);
        for (size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(workers.wait(i), i != 13) << i;
            EXPECT_EQ(results[i], int(i * i));
            {
                // Counted before release(i), because that call may let a worker start another job
                // at once. Counted afterwards, the new job could see a stale released and push
                // mostHeld past the bound.
                std::lock_guard<std::mutex> lock(watch.mutex);
                ++watch.released;
            }
            workers.release(i);
        }
        EXPECT_EQ(watch.started, results.size());
        EXPECT_LE(watch.mostHeld, ahead);
    }
}

// Stopped with jobs left: those not started never run, a running one is told.
TEST(InOrderWorkers, StoppingLeavesTheRestUnstarted) {
    std::atomic<int> ran{0};
    std::atomic<bool> toldToStop{false};
    std::vector<InOrderWorkers::Job> jobs;
    jobs.push_back([&](const std::atomic<bool>& stopping) {
        ++ran;
        while (!stopping) std::this_thread::yield();
        toldToStop = true;
        return false;
    });
    for (int i = 0; i < 5; ++i)
        jobs.push_back([&](const std::atomic<bool>&) {
            ++ran;
            return true;
        });
    {
        // With a single worker the spinning first job holds back the other five, although a bound
        // of 6 would admit them all.
        InOrderWorkers workers(std::move(jobs), 1, 6);
        while (ran == 0) std::this_thread::yield();
    }
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(toldToStop);
}
