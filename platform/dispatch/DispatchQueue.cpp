#include "platform/dispatch/DispatchQueue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {

class DispatchQueue {
public:
    DispatchQueue() : limit_(std::max(4u, std::thread::hardware_concurrency())) {}

    void submit(std::function<void()> block) {
        std::lock_guard<std::mutex> lock(mutex_);
        blocks_.push_back(std::move(block));
        // Every waiting block gets a worker of its own while the limit allows.
        if (blocks_.size() > idle_ && workers_ < limit_) {
            ++workers_;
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
            ready_.wait(lock, [this] { return !blocks_.empty(); });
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

    const unsigned limit_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> blocks_;
    unsigned workers_ = 0;
    unsigned idle_ = 0;
};

DispatchQueue& dispatch_get_global_queue(long, unsigned long) {
    // Never destroyed: detached workers may use it until the process ends.
    static DispatchQueue* queue = new DispatchQueue();
    return *queue;
}

void dispatch_async(DispatchQueue& queue, std::function<void()> block) { queue.submit(std::move(block)); }

}  // namespace platform
