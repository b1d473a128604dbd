// The writing tasks of one writer: each runs on a worker thread of the
// global queue and makes one request after another until the movie is marked
// finished or writing is stopped. Copies share the same tasks, so what the
// tasks share outlives a writer that a task's own request destroys.
#pragma once

#include <functional>
#include <memory>

class WritingTasks {
public:
    WritingTasks();

    // Clears both flags and starts a task that calls `request` while neither
    // is set; once one is, the task touches nothing `request` refers to.
    // Throws std::system_error, with nothing started or counted, when the
    // task gets no thread.
    void start(std::function<void()> request);
    void markFinished();
    void stop();

    // In a forked child, which has none of the parent's task threads: none of
    // them counts, and the flags are those of a writer that never started.
    // The one task whose request forked goes on in the child until that
    // request returns. Run while no other thread of the child uses these tasks.
    void renewInChild();

    // Waits until every task has ended, but the one whose request runs on
    // this thread. Call without the interpreter lock unless none is left to
    // wait for: a request needs it.
    void waitUntilEnded() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};
