#include "modules/filmwriter/WritingTasks.h"

#include <cxxabi.h>

#include <atomic>
#include <cassert>
#include <condition_variable>
#include <mutex>
#include <new>

#include "bridge/LockHolder.h"
#include "bridge/PyCallback.h"
#include "platform/dispatch/DispatchQueue.h"

struct WritingTasks::State {
    std::atomic<bool> finished{true};
    std::atomic<bool> stopped{false};
    std::mutex mutex;
    std::condition_variable taskEnded;
    int running = 0;

    void countOut() {
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        taskEnded.notify_all();
    }
};

namespace {

// The tasks whose request runs on this thread, if any.
thread_local const void* currentTasks = nullptr;

}  // namespace

WritingTasks::WritingTasks() : state_(std::make_shared<State>()) {}

void WritingTasks::start(std::function<void()> request) {
    std::shared_ptr<State> state = state_;
    state->finished = false;
    state->stopped = false;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        ++state->running;
    }
    auto task = [state, request = std::move(request)] {
        // Counted out however the task ends, a thread ended under it included.
        struct Ending {
            State& state;
            const void* outer = currentTasks;
            ~Ending() {
                currentTasks = outer;
                state.countOut();
            }
        } ending{*state};
        currentTasks = state.get();
        try {
            while (!state->finished && !state->stopped) request();
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (...) {
            // Nothing a request does may end the process; the task ends instead.
        }
    };
    try {
        platform::dispatch_async(platform::dispatch_get_global_queue(platform::DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                                 std::move(task));
    } catch (...) {
        state->countOut();
        throw;
    }
}

void WritingTasks::markFinished() { state_->finished = true; }

void WritingTasks::stop() { state_->stopped = true; }

void WritingTasks::renewInChild() {
    State& state = *state_;
    // A thread of the parent's may have held the lock or waited on it at the
    // fork: both are made anew, the old ones never touched again.
    new (&state.mutex) std::mutex();
    new (&state.taskEnded) std::condition_variable();
    state.running = currentTasks == state_.get() ? 1 : 0;
    state.finished = true;
    state.stopped = false;
}

void WritingTasks::waitUntilEnded() const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    int own = currentTasks == state_.get() ? 1 : 0;
    assert(state_->running <= own || binding::LockHolderOnThisThread() == nullptr);
    state_->taskEnded.wait(lock, [&] { return state_->running <= own; });
}
