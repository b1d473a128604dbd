// Every writer alive in the process, and the interpreter's exit as the
// writers see it. Once the exit hook has begun no writer starts a task or
// makes a working movie; the hook stops every task, closes every writer
// still registered, and from then on nobody here gives the interpreter lock
// up: taking it back while the interpreter finalises would end the thread
// by unwinding it, which no destructor may let pass.
//
// A forked child inherits the parent's writers, but their movies, files and
// threads stay the parent's: in the child each writer lets go of them
// unseen, as if it had never had a movie, and the child's exit waits for
// none of the parent's tasks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <sys/types.h>

#include "bridge/PyCallback.h"
#include "modules/filmwriter/WritingTasks.h"

class WriterRegistry {
public:
    static WriterRegistry& shared();

    // A writer is registered from its construction until its destructor has
    // closed it; `close` lets go of its working movie. `letGoAfterFork` runs
    // in a forked child, with no other thread there: the writer forgets its
    // movie and target without closing, flushing or deleting anything, and
    // answers the path of the working movie it had, if any.
    void enroll(const void* writer, WritingTasks tasks, std::function<void()> close,
                std::function<std::string()> letGoAfterFork);
    void withdraw(const void* writer);

    // Whether `path` is the file of a working movie that a writer of a parent
    // process had when this process was forked: it is the parent's, neither
    // to be replaced nor deleted here.
    bool isParentsWorkingMovie(const std::string& path) const;

    // Starts a task with `request`, unless the exit hook has begun.
    void startTask(WritingTasks& tasks, std::function<void()> request);
    // Whether the exit hook has begun: no new working movie may be made.
    bool exiting() const { return exiting_; }

    // Gives the interpreter lock up for its scope when this thread holds it,
    // as long as the lock is sure to be had back before the interpreter
    // finalises: the exit hook waits for every such scope to end.
    class LockRelease {
    public:
        LockRelease();
        ~LockRelease();
        LockRelease(const LockRelease&) = delete;
        LockRelease& operator=(const LockRelease&) = delete;

    private:
        bool counted_ = false;
        std::optional<PyAutoUnlock> unlock_;
    };

    // The exit hook: run with the interpreter lock held, before the
    // interpreter finalises.
    static void closeAllForExit();

private:
    WriterRegistry() = default;
    // Fork handlers: the registry is held still across the fork; the child
    // renews what the parent's threads may have held.
    void holdForFork();
    void releaseAfterFork();
    void renewInChild();

    struct Writer {
        WritingTasks tasks;
        std::function<void()> close;
        std::function<std::string()> letGoAfterFork;
    };

    std::mutex mutex_;  // whoever holds it never waits for the interpreter lock
    std::map<const void*, Writer> writers_;
    std::atomic<bool> exiting_{false};
    // Files (device and inode) of the parents' working movies. Filled only in
    // a forked child before it has other threads, and only read afterwards.
    std::set<std::pair<dev_t, ino_t>> parentsMovies_;

    std::mutex releasesMutex_;
    std::condition_variable releaseEnded_;
    int releases_ = 0;
    bool releasesRefused_ = false;
};
