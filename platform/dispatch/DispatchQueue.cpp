#include "platform/dispatch/DispatchQueue.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {

class DispatchQueue {
public:
    DispatchQueue() : pool_(new Pool()) {}

    void submit(std::function<void()> block) {
        Pool* pool = pool_;
        std::lock_guard<std::mutex> lock(pool->mutex);
        pool->blocks.push_back(std::move(block));
        // A block never waits for another to end: with every worker taken,
        // another one starts, as the system's global queue overcommits.
        if (pool->blocks.size() > pool->idle) {
            try {
                // Detached: a block still running at exit must not hold the process.
                std::thread([pool] { work(pool); }).detach();
            } catch (...) {
                // A block that no thread will run is not left waiting.
                pool->blocks.pop_back();
                throw;
            }
            ++pool->idle;
        }
        pool->ready.notify_one();
    }

    // Fork handlers: the pool is held still across the fork, and the child,
    // which has none of the parent's workers, starts with a pool of its own.
    void holdForFork() { pool_->mutex.lock(); }
    void releaseAfterFork() { pool_->mutex.unlock(); }
    void renewInChild() { pool_ = new Pool(pool_); }

private:
    struct Pool {
        explicit Pool(Pool* replaced = nullptr) : replaced(replaced) {}
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::function<void()>> blocks;
        size_t idle = 0;  // workers waiting for a block, and those starting
        // The parent's pool in a forked child: its blocks are never run
        // there, and never destroyed, since what they hold is the parent's.
        Pool* replaced;
    };

    static void work(Pool* pool) {
        std::unique_lock<std::mutex> lock(pool->mutex);
        for (;;) {
            // A worker left idle for a while ends, so that a burst leaves no crowd behind.
            if (!pool->ready.wait_for(lock, kIdleLife, [pool] { return !pool->blocks.empty(); })) {
                --pool->idle;
                return;
            }
            std::function<void()> block = std::move(pool->blocks.front());
            pool->blocks.pop_front();
            --pool->idle;
            lock.unlock();
            block();
            block = nullptr;
            lock.lock();
            ++pool->idle;
        }
    }

    static constexpr std::chrono::seconds kIdleLife{10};
    // Workers keep the pool they were started for; only a forked child,
    // while it has no other thread, replaces it.
    Pool* pool_;
};

namespace {

DispatchQueue* gGlobalQueue = nullptr;

DispatchQueue* makeGlobalQueue() {
    gGlobalQueue = new DispatchQueue();
    pthread_atfork([] { gGlobalQueue->holdForFork(); }, [] { gGlobalQueue->releaseAfterFork(); },
                   [] { gGlobalQueue->renewInChild(); });
    return gGlobalQueue;
}

}  // namespace

DispatchQueue& dispatch_get_global_queue(long, unsigned long) {
    // Never destroyed: detached workers may use it until the process ends.
    static DispatchQueue* queue = makeGlobalQueue();
    return *queue;
}

namespace {

// Made as the library loads: a child forked while another thread was making
// it would wait for it for ever.
[[maybe_unused]] DispatchQueue& gMadeAtLoad = dispatch_get_global_queue(0, 0);

}  // namespace

void dispatch_async(DispatchQueue& queue, std::function<void()> block) { queue.submit(std::move(block)); }

}  // namespace platform
