#include "platform/playback/DecodingThreads.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/threads/WakeSignal.h"

namespace platform {
namespace {

// The budget of decoding threads for the whole process: enough for many
// players at once (a step decodes far faster than real time), few enough
// that the heaps they use stay few.
constexpr size_t kThreadsAtMost = 4;
// Steps of one job in a turn, before the other jobs' turn.
constexpr int kStepsInATurn = 16;
// Every job is looked at this often even when no bell rang.
constexpr long kIdleWakeMilliseconds = 200;

}  // namespace

struct DecodingThreads::Job::Record {
    std::function<bool()> step;
    DecoderBell* bell = nullptr;
    bool running = false;  // a thread runs its steps; the pool's mutex guards it
};

namespace {

using Record = DecodingThreads::Job::Record;

struct Task {
    std::function<void()> run;
    bool done = false;
};

struct Worker {
    std::thread thread;
    bool finished = false;  // it has returned, or is about to
};

struct Pool {
    std::mutex mutex;
    std::condition_variable changed;  // a turn or a task ended, a worker finished
    std::vector<std::shared_ptr<Record>> jobs;
    std::list<Task*> tasks;
    size_t nextLook = 0;  // where the next look for a job begins, so that each gets its turn
    std::list<Worker> workers;
    size_t running = 0;  // workers not finished
    WakeSignal work;     // rung by the jobs' bells and by new tasks; never destroyed
};

// Never destroyed: its threads may run until the process ends. Replaced in
// a forked child, where none of its threads run.
Pool* gPool = nullptr;

// Runs one job's turn with the mutex released.
void runTurn(Record& job) {
    for (int i = 0; i < kStepsInATurn; ++i)
        if (!job.step()) {
            // Idle now; what the renderer did before it learnt so is looked
            // at once more, since it rings only an idle decoder.
            job.bell->restIdle();
            if (job.step()) job.bell->ring();
            return;
        }
    job.bell->ring();  // more to do, after the others' turn
}

// The job whose turn it is, if any is due; the others that are due are rung
// again for the next look.
std::shared_ptr<Record> nextDue(Pool* pool, bool sweep) {
    std::shared_ptr<Record> chosen;
    const size_t count = pool->jobs.size();
    for (size_t i = 0; i < count; ++i) {
        const size_t at = (pool->nextLook + i) % count;
        const std::shared_ptr<Record>& job = pool->jobs[at];
        if (job->running || !(job->bell->answer() || sweep)) continue;
        if (chosen) {
            job->bell->ring();
            continue;
        }
        chosen = job;
        pool->nextLook = at + 1;
    }
    return chosen;
}

void work(Pool* pool, Worker* self) {
    std::unique_lock<std::mutex> lock(pool->mutex);
    bool sweep = false;
    for (;;) {
        if (!pool->tasks.empty()) {
            Task* task = pool->tasks.front();
            pool->tasks.pop_front();
            lock.unlock();
            task->run();
            lock.lock();
            task->done = true;
            pool->changed.notify_all();
            continue;
        }
        // With nothing left to run the thread ends, so that what it kept for
        // itself goes back with it.
        if (pool->jobs.empty()) break;
        std::shared_ptr<Record> chosen = nextDue(pool, sweep);
        sweep = false;
        if (!chosen) {
            lock.unlock();
            sweep = !pool->work.waitFor(kIdleWakeMilliseconds);
            lock.lock();
            continue;
        }
        chosen->running = true;
        lock.unlock();
        runTurn(*chosen);
        lock.lock();
        chosen->running = false;
        pool->changed.notify_all();
    }
    self->finished = true;
    --pool->running;
    pool->changed.notify_all();
}

// With the mutex held.
void startWorkers(Pool* pool, size_t wanted) {
    while (pool->running < std::min(kThreadsAtMost, wanted)) {
        pool->workers.emplace_back();
        Worker* worker = &pool->workers.back();
        worker->thread = std::thread([pool, worker] { work(pool, worker); });
        ++pool->running;
    }
}

// Once nothing is left to run: waits for every worker to end, so that what
// the threads held is back with the system when the caller goes on.
void endIdleWorkers(Pool* pool, std::unique_lock<std::mutex>& lock) {
    if (!pool->jobs.empty() || !pool->tasks.empty()) return;
    for (size_t i = 0; i < pool->running; ++i) pool->work.post();
    pool->changed.wait(lock, [&] { return pool->running == 0 || !pool->jobs.empty() || !pool->tasks.empty(); });
    std::list<Worker> ended;
    for (auto it = pool->workers.begin(); it != pool->workers.end();) {
        auto next = std::next(it);
        if (it->finished) ended.splice(ended.end(), pool->workers, it);
        it = next;
    }
    lock.unlock();
    for (Worker& worker : ended) worker.thread.join();
    lock.lock();
}

Pool* makePool() {
    gPool = new Pool;
    pthread_atfork([] { gPool->mutex.lock(); }, [] { gPool->mutex.unlock(); },
                   [] {
                       // The parent's jobs and threads are the parent's: the
                       // child leaves them as they are and starts afresh.
                       gPool = new Pool;
                   });
    return gPool;
}

Pool& pool() {
    static Pool* made = makePool();
    (void)made;
    return *gPool;
}

// Made as the library loads: a child forked while another thread made it
// would wait for it for ever.
[[maybe_unused]] Pool& gMadeAtLoad = pool();

}  // namespace

std::unique_ptr<DecodingThreads::Job> DecodingThreads::Start(std::function<bool()> step, DecoderBell& bell) {
    auto record = std::make_shared<Record>();
    record->step = std::move(step);
    record->bell = &bell;
    Pool* p = &pool();
    bell.connect(&p->work);
    {
        std::lock_guard<std::mutex> lock(p->mutex);
        p->jobs.push_back(record);
        startWorkers(p, p->jobs.size());
    }
    bell.ring();
    return std::unique_ptr<Job>(new Job(std::move(record)));
}

void DecodingThreads::Run(const std::function<void()>& run) {
    Pool* p = &pool();
    Task task{run};
    std::unique_lock<std::mutex> lock(p->mutex);
    p->tasks.push_back(&task);
    startWorkers(p, std::max<size_t>(p->jobs.size(), 1));
    p->work.post();
    p->changed.wait(lock, [&] { return task.done; });
    endIdleWorkers(p, lock);
}

DecodingThreads::Job::~Job() {
    Pool* p = &pool();
    std::unique_lock<std::mutex> lock(p->mutex);
    auto found = std::find(p->jobs.begin(), p->jobs.end(), record_);
    // A job the parent started is not in a forked child's pool.
    if (found == p->jobs.end()) return;
    p->jobs.erase(found);
    // Room kept from a busy time would pin the heap below it.
    if (p->jobs.empty()) std::vector<std::shared_ptr<Record>>().swap(p->jobs);
    p->changed.wait(lock, [&] { return !record_->running; });
}

}  // namespace platform
