// The global queue's workers, counted as the threads of this process in
// /proc/self/task: nothing else in this program starts threads.
#include "platform/dispatch/DispatchQueue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/ProcessThreads.h"

using namespace platform;

namespace {

using testsupport::ThreadIds;
using testsupport::WaitUntil;

// The scheduler's state of one thread ('R', 'S', ...), read without
// allocating, so that the reader takes no lock a worker might wait for.
char threadState(pid_t tid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%d/stat", int(tid));
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return '?';
    char stat[512];
    const ssize_t length = read(fd, stat, sizeof stat - 1);
    close(fd);
    if (length <= 0) return '?';
    stat[length] = '\0';
    // "tid (name) state ...": the name may hold anything but not end the line.
    const char* nameEnd = strrchr(stat, ')');
    return nameEnd && nameEnd[1] == ' ' ? nameEnd[2] : '?';
}

// Blocks that each note their worker and wait at a gate of their own until
// the test opens it. The blocks share this state, so it outlives a test that
// fails before they end; the last owner opens every gate.
class Burst {
public:
    explicit Burst(int count) : blocks_(size_t(count)) {}
    ~Burst() { openAll(); }

    static std::shared_ptr<Burst> submit(int count) {
        auto burst = std::make_shared<Burst>(count);
        for (int i = 0; i < count; ++i)
            dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [burst, i] {
                Block& block = burst->blocks_[size_t(i)];
                block.worker = gettid();
                {
                    std::unique_lock<std::mutex> lock(block.mutex);
                    block.opened.wait(lock, [&] { return block.open; });
                }
                block.ended = true;  // the last thing the block does
            });
        return burst;
    }

    size_t size() const { return blocks_.size(); }
    pid_t worker(size_t i) const { return blocks_[i].worker; }
    bool ended(size_t i) const { return blocks_[i].ended; }
    bool allStarted() const {
        for (const Block& block : blocks_)
            if (block.worker == 0) return false;
        return true;
    }
    bool allEnded() const {
        for (const Block& block : blocks_)
            if (!block.ended) return false;
        return true;
    }

    void open(size_t i) {
        Block& block = blocks_[i];
        std::lock_guard<std::mutex> lock(block.mutex);
        block.open = true;
        block.opened.notify_all();
    }
    void openAll() {
        for (size_t i = 0; i < blocks_.size(); ++i) open(i);
    }

private:
    struct Block {
        std::atomic<pid_t> worker{0};
        std::atomic<bool> ended{false};
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    std::vector<Block> blocks_;
};

// Starts `count` blocks that hold their workers, and waits until each runs.
std::shared_ptr<Burst> startBurst(int count) {
    std::shared_ptr<Burst> burst = Burst::submit(count);
    EXPECT_TRUE(WaitUntil([&] { return burst->allStarted(); })) << "not every block of the burst started";
    return burst;
}

std::set<pid_t> workersOf(const Burst& burst) {
    std::set<pid_t> workers;
    for (size_t i = 0; i < burst.size(); ++i) workers.insert(burst.worker(i));
    return workers;
}

bool noneLeft(const std::set<pid_t>& workers) {
    const std::set<pid_t> threads = ThreadIds();
    for (pid_t worker : workers)
        if (threads.count(worker)) return false;
    return true;
}

// Each case leaves no worker behind, so that the next one starts with an
// empty pool: an idle worker left over would take a block of its burst.
class IdleWorkers : public testing::Test {
protected:
    void SetUp() override { threadsAtStart_ = ThreadIds(); }
    void TearDown() override {
        if (burst_) burst_->openAll();
        EXPECT_TRUE(WaitUntil([&] { return ThreadIds() == threadsAtStart_; })) << "idle workers never end";
    }
    std::set<pid_t> threadsAtStart_;
    std::shared_ptr<Burst> burst_;
};

}  // namespace

TEST_F(IdleWorkers, ABurstStartsAWorkerForEachBlockAndLeavesNoneBehind) {
    constexpr int kBlocks = 6;
    const std::set<pid_t> before = ThreadIds();
    burst_ = startBurst(kBlocks);
    ASSERT_TRUE(burst_->allStarted());

    const std::set<pid_t> workers = workersOf(*burst_);
    EXPECT_EQ(workers.size(), size_t(kBlocks));
    for (pid_t worker : workers) EXPECT_EQ(before.count(worker), 0u) << "block ran on a thread from before";
    EXPECT_EQ(ThreadIds().size(), before.size() + kBlocks);

    burst_->openAll();
    ASSERT_TRUE(WaitUntil([&] { return burst_->allEnded(); }));
    ASSERT_TRUE(WaitUntil([&] { return noneLeft(workers); })) << "the burst's workers stay after their blocks";
    EXPECT_EQ(ThreadIds(), before);
}

TEST_F(IdleWorkers, ABlockSubmittedWhileAWorkerIsIdleRunsOnThatWorker) {
    // One of three held workers is let go. Once its block has ended, the
    // only wait left to it is the queue's wait for the next block (nothing
    // else takes the queue's lock meanwhile), so a worker asleep after its
    // block is an idle one.
    burst_ = startBurst(3);
    ASSERT_TRUE(burst_->allStarted());
    const size_t freed = 1;
    burst_->open(freed);
    ASSERT_TRUE(WaitUntil([&] { return burst_->ended(freed) && threadState(burst_->worker(freed)) == 'S'; }))
        << "the freed worker never went back to waiting";

    const std::set<pid_t> before = ThreadIds();
    auto ranOn = std::make_shared<std::atomic<pid_t>>(0);
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [ranOn] { *ranOn = gettid(); });
    ASSERT_TRUE(WaitUntil([&] { return *ranOn != 0; })) << "the block never ran";

    EXPECT_EQ(ranOn->load(), burst_->worker(freed));
    EXPECT_EQ(ThreadIds(), before) << "a thread was started for a block an idle worker could take";
}
