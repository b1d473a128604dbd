#include "platform/dispatch/DispatchQueue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {

class DispatchQueue {
public:
    void submit(std::function<void()> block) {
        std::lock_guard<std::mutex> lock(mutex_);
        blocks_.push_back(std::move(block));
        // A block never waits for another to end: with every worker taken,
        // another one starts, as the system's global queue overcommits.
        if (blocks_.size() > idle_) {
            ++idle_;
            // Detached: a block still running at exit must not hold the process.
            std::thread([this] { work(); }).detach();
        }
        ready_.notify_one();
    }

private:
    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // A worker left idle for a while ends, so that a burst leaves no crowd behind.
            if (!ready_.wait_for(lock, kIdleLife, [this] { return !blocks_.empty(); })) {
                --idle_;
                return;
            }
            std::function<void()> block = std::move(blocks_.front());
            blocks_.pop_front();
            --idle_;
            lock.unlock();
            block();
            block = nullptr;
            lock.lock();
            ++idle_;
        }
    }

    static constexpr std::chrono::seconds kIdleLife{10};
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> blocks_;
    size_t idle_ = 0;  // workers waiting for a block, and those starting
};

DispatchQueue& dispatch_get_global_queue(long, unsigned long) {
    // Never destroyed: detached workers may use it until the process ends.
    static DispatchQueue* queue = new DispatchQueue();
    return *queue;
}

void dispatch_async(DispatchQueue& queue, std::function<void()> block) { queue.submit(std::move(block)); }

}  // namespace platform
