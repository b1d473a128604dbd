/*
 * Each worker takes the next job index under one mutex, runs the job unlocked, then records its
 * outcome and wakes the others. The caller goes through wait(), reading the result, then release()
 * for each index, and only a release lets the count of held jobs fall. A caller that never
 * releases stalls the workers once `ahead_` jobs are held.
 */
#include "platform/movie/InOrderWorkers.h"

#include <algorithm>
#include <cassert>

namespace platform {

InOrderWorkers::InOrderWorkers(std::vector<Job> jobs, size_t workers, size_t ahead)
    : jobs_(std::move(jobs)), states_(jobs_.size(), State::Waiting), released_(jobs_.size(), false),
      ahead_(std::max<size_t>(1, ahead)) {
    size_t threads = std::min(std::max<size_t>(1, workers), jobs_.size());
    for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

InOrderWorkers::~InOrderWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock although it is atomic: a worker between testing its condition and
        // falling asleep would otherwise miss the wake-up, and the join would hang.
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void InOrderWorkers::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || next_ >= jobs_.size() || holding_ < ahead_; });
        if (stopping_ || next_ >= jobs_.size()) return;
        size_t index = next_++;
        ++holding_;
        states_[index] = State::Running;
        lock.unlock();
        bool ok = jobs_[index](stopping_);
        lock.lock();
        states_[index] = ok ? State::Succeeded : State::Failed;
        changed_.notify_all();
    }
}

bool InOrderWorkers::wait(size_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    assert(index < jobs_.size() && !released_[index]);
    changed_.wait(lock, [&] { return states_[index] == State::Succeeded || states_[index] == State::Failed; });
    return states_[index] == State::Succeeded;
}

void InOrderWorkers::release(size_t index) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        assert(index < jobs_.size() && states_[index] != State::Waiting && !released_[index]);
        released_[index] = true;
        --holding_;
    }
    changed_.notify_all();
}

}  // namespace platform
