// Jobs run side by side on a few threads and their results taken in the
// jobs' order: the export's audio and video stretches.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class InOrderWorkers {
public:
    // A job writes its result where the caller keeps it and returns false
    // when it failed; a long one may give up once `stopping` is set.
    using Job = std::function<bool(const std::atomic<bool>& stopping)>;

    // Runs `jobs` in their order on `workers` threads; a job starts only
    // while fewer than `ahead` started jobs are not yet released, so that
    // the results held stay few.
    InOrderWorkers(std::vector<Job> jobs, size_t workers, size_t ahead);
    // Starts no further job and waits for those running.
    ~InOrderWorkers();
    InOrderWorkers(const InOrderWorkers&) = delete;
    InOrderWorkers& operator=(const InOrderWorkers&) = delete;

    // Waits until job `index` has run; false when it failed. What it wrote
    // is the caller's to read from then on. Jobs are waited for in their
    // order, so that the one waited for is within the bound.
    bool wait(size_t index);
    // The caller is done with the result of job `index`.
    void release(size_t index);

private:
    enum class State { Waiting, Running, Succeeded, Failed };
    void work();

    std::vector<Job> jobs_;
    std::vector<State> states_;
    std::vector<bool> released_;
    const size_t ahead_;
    size_t next_ = 0;     // the first job not started
    size_t holding_ = 0;  // started and not released
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> threads_;
};

}  // namespace platform
