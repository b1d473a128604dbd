#include "modules/filmwriter/WriterRegistry.h"

#include <pthread.h>
#include <sys/stat.h>

#include <cassert>
#include <new>
#include <vector>

#include "bridge/LockHolder.h"
#include "platform/dispatch/DispatchQueue.h"

WriterRegistry& WriterRegistry::shared() {
    // Never destroyed: daemon threads may use it until the process ends.
    static WriterRegistry* registry = [] {
        // A task is started under the registry's lock, which takes the
        // queue's: the queue's fork handlers come first, so that the
        // registry's, which prepare first, take the locks in that order too.
        platform::dispatch_get_global_queue(platform::DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
        auto* made = new WriterRegistry();
        pthread_atfork([] { shared().holdForFork(); }, [] { shared().releaseAfterFork(); },
                       [] { shared().renewInChild(); });
        return made;
    }();
    return *registry;
}

namespace {

// Made as the library loads: a child forked while another thread was making
// it would wait for it for ever.
[[maybe_unused]] WriterRegistry& gMadeAtLoad = WriterRegistry::shared();

}  // namespace

void WriterRegistry::holdForFork() {
    mutex_.lock();
    releasesMutex_.lock();
}

void WriterRegistry::releaseAfterFork() {
    releasesMutex_.unlock();
    mutex_.unlock();
}

void WriterRegistry::renewInChild() {
    for (auto& [writer, entry] : writers_) {
        entry.tasks.renewInChild();
        std::string working = entry.letGoAfterFork();
        struct stat file;
        if (!working.empty() && ::stat(working.c_str(), &file) == 0) parentsMovies_.emplace(file.st_dev, file.st_ino);
    }
    // The scopes that gave the interpreter lock up were other threads' (the
    // forking one holds the lock), and so were the waits for them to end.
    releases_ = 0;
    new (&releaseEnded_) std::condition_variable();
    releasesMutex_.unlock();
    mutex_.unlock();
}

bool WriterRegistry::isParentsWorkingMovie(const std::string& path) const {
    struct stat file;
    return !parentsMovies_.empty() && ::stat(path.c_str(), &file) == 0 &&
           parentsMovies_.count({file.st_dev, file.st_ino}) > 0;
}

void WriterRegistry::enroll(const void* writer, WritingTasks tasks, std::function<void()> close,
                            std::function<std::string()> letGoAfterFork) {
    std::lock_guard<std::mutex> lock(mutex_);
    writers_[writer] = Writer{std::move(tasks), std::move(close), std::move(letGoAfterFork)};
}

void WriterRegistry::withdraw(const void* writer) {
    std::lock_guard<std::mutex> lock(mutex_);
    writers_.erase(writer);
}

void WriterRegistry::startTask(WritingTasks& tasks, std::function<void()> request) {
    // Under the registry's lock: the exit hook either stops the task or sees none started.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!exiting_) tasks.start(std::move(request));
}

WriterRegistry::LockRelease::LockRelease() {
    if (!IsCurrentThreadHoldPythonGIL()) return;
    WriterRegistry& registry = shared();
    {
        std::lock_guard<std::mutex> lock(registry.releasesMutex_);
        if (registry.releasesRefused_) return;
        ++registry.releases_;
        counted_ = true;
    }
    unlock_.emplace();
}

WriterRegistry::LockRelease::~LockRelease() {
    unlock_.reset();
    if (!counted_) return;
    WriterRegistry& registry = shared();
    std::lock_guard<std::mutex> lock(registry.releasesMutex_);
    --registry.releases_;
    registry.releaseEnded_.notify_all();
}

void WriterRegistry::closeAllForExit() {
    assert(binding::LockHolderOnThisThread() != nullptr);
    WriterRegistry& registry = shared();
    PyAutoUnlock unlock;
    std::vector<WritingTasks> running;
    {
        std::lock_guard<std::mutex> lock(registry.mutex_);
        registry.exiting_ = true;
        for (auto& [writer, entry] : registry.writers_) {
            entry.tasks.stop();
            running.push_back(entry.tasks);
        }
    }
    // Each task ends after its request, which may need the interpreter lock.
    for (const WritingTasks& tasks : running) tasks.waitUntilEnded();
    {
        // No task runs now, nor will one again: nothing needs the lock given up
        // to go on, and the scopes that gave it up end.
        std::unique_lock<std::mutex> lock(registry.releasesMutex_);
        registry.releasesRefused_ = true;
        registry.releaseEnded_.wait(lock, [&] { return registry.releases_ == 0; });
    }
    // An export under way ends first; then the working movies go. A writer
    // being destroyed stays registered until its own close is done.
    std::lock_guard<std::mutex> lock(registry.mutex_);
    for (auto& [writer, entry] : registry.writers_) entry.close();
}
