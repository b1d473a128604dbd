/*
 * Runs a single thread that sleeps until woken, polls every registered source, then posts queued
 * notifications and runs queued tasks in order. All shared state sits in State under one mutex,
 * which is released around each poll, task and post so that they can call back into the queue.
 * What is running is recorded in pollingSource, posting and postingObject, and callers that remove
 * something wait on those until it has finished. The thread starts with the first entry or source,
 * and stopping is final.
 */
#include "platform/notifications/NotificationQueue.h"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/threads/WakeSignal.h"

namespace platform {

// Holds the thread and everything it shares with callers. The thread's function works on this
// object directly.
struct NotificationQueue::State {
    // A notification to post, or a task to run in its place.
    struct Entry {
        Notification notification;
        // When empty, the notification is posted; otherwise only the notification's object
        // matters, as the key for dequeuing.
        std::function<void()> task;
    };

    std::mutex mutex;
    std::condition_variable idle;  // nothing in `pollingSource` or `postingObject`
    // A list: empty, it keeps no block from a busy time, which would pin
    // whatever lies below it in the heap.
    std::list<Entry> pending;
    std::vector<std::pair<SourceId, std::function<void()>>> sources;
    SourceId nextSource = 1;
    // 0 means that no source is being polled; ids start at 1, so none collides with it.
    SourceId pollingSource = 0;
    const void* postingObject = nullptr;
    // Needed beside postingObject, which is null both when nothing is posted and when the entry
    // has a null object.
    bool posting = false;
    bool stopped = false;
    std::thread thread;
    std::thread::id threadId;
    WakeSignal wakeups;

    // With `mutex` held.
    void startThread() {
        // Later calls find the thread joinable and do nothing. threadId is set under the mutex,
        // which the new thread must take before it polls or posts, so callbacks see the right id.
        if (thread.joinable() || stopped) return;
        thread = std::thread([this] { run(); });
        threadId = thread.get_id();
    }

    void waitUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done) {
        // On the queue's own thread the wait would be for the very callback that is making the
        // call, and would never end.
        if (std::this_thread::get_id() == threadId) return;
        idle.wait(lock, done);
    }

    void run() {
        for (;;) {
            wakeups.wait();
            std::unique_lock<std::mutex> lock(mutex);
            if (stopped) break;
            // Sources first: what they raise goes after what is queued now.
            const auto sourcesNow = sources;
            // Walks a copy, because polls run unlocked and sources may be added or removed
            // meanwhile. The copy also keeps the function alive if its source is removed during
            // its own poll; a source added now waits for the next wake.
            for (const auto& source : sourcesNow) {
                if (stopped) break;
                if (std::find_if(sources.begin(), sources.end(),
                                 [&](const auto& s) { return s.first == source.first; }) == sources.end())
                    continue;  // removed by an earlier poll's notifications
                pollingSource = source.first;
                lock.unlock();
                source.second();
                lock.lock();
                pollingSource = 0;
                idle.notify_all();
            }
            // Reads the queue afresh each time, so entries added by a poll, a handler or a task go
            // out in this same pass.
            while (!stopped && !pending.empty()) {
                const Entry entry = std::move(pending.front());
                pending.pop_front();
                posting = true;
                postingObject = entry.notification.object;
                lock.unlock();
                if (entry.task) {
                    entry.task();
                } else {
                    NotificationCenter::defaultCenter().postNotificationName(entry.notification);
                }
                lock.lock();
                posting = false;
                postingObject = nullptr;
                idle.notify_all();
            }
            if (stopped) break;
        }
    }
};

NotificationQueue::NotificationQueue() : state_(new State) {}

NotificationQueue::~NotificationQueue() {
    stop();
    // After a stop called from the queue's thread the thread object is still joinable, and
    // destroying it so would terminate the process.
    if (state_->thread.joinable()) state_->thread.detach();
}

NotificationQueue& NotificationQueue::defaultQueue() {
    // Never destroyed: players may still queue while the process exits.
    static NotificationQueue* queue = new NotificationQueue;
    return *queue;
}

void NotificationQueue::enqueueNotification(const Notification& notification) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->stopped) return;
        state_->pending.push_back(State::Entry{notification, nullptr});
        state_->startThread();
    }
    wake();
}

void NotificationQueue::enqueueTask(const void* object, std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->stopped) return;
        // Takes the object but no name, so that dequeueNotificationsMatching finds tasks and
        // notifications by the same test.
        state_->pending.push_back(State::Entry{Notification{std::string(), object}, std::move(task)});
        state_->startThread();
    }
    wake();
}

void NotificationQueue::dequeueNotificationsMatching(const void* object) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    auto& pending = state_->pending;
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [&](const State::Entry& e) { return e.notification.object == object; }),
                  pending.end());
    // Waits only if the entry being posted is for this object. With A, B, A queued, dequeuing A
    // leaves B, and a post for B already running is not waited for.
    state_->waitUntil(lock, [&] { return !state_->posting || state_->postingObject != object; });
}

// Does not wake the thread, so the first poll comes with the next wake.
NotificationQueue::SourceId NotificationQueue::addSource(std::function<void()> poll) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const SourceId id = state_->nextSource++;
    state_->sources.emplace_back(id, std::move(poll));
    state_->startThread();
    return id;
}

void NotificationQueue::removeSource(SourceId source) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    auto& sources = state_->sources;
    sources.erase(std::remove_if(sources.begin(), sources.end(),
                                 [&](const auto& s) { return s.first == source; }),
                  sources.end());
    if (sources.empty()) decltype(state_->sources)().swap(sources);  // as the queue's blocks
    state_->waitUntil(lock, [&] { return state_->pollingSource != source; });
}

void NotificationQueue::wake() { state_->wakeups.post(); }

void NotificationQueue::stop() {
    std::thread ending;
    {
        std::unique_lock<std::mutex> lock(state_->mutex);
        state_->stopped = true;
        state_->pending.clear();
        // Wakes a sleeping thread so that it sees stopped and leaves its loop.
        state_->wakeups.post();
        // A thread cannot join itself; here the loop ends once the running callback returns.
        if (isQueueThread()) return;
        state_->idle.wait(lock, [&] { return !state_->posting && state_->pollingSource == 0; });
        // Moved out under the lock, so of two callers only one joins. The join happens after
        // unlocking because the thread needs the mutex to finish.
        ending = std::move(state_->thread);
    }
    if (ending.joinable()) ending.join();
}

// Before the thread has started threadId is the default id, which matches no running thread, so
// the answer is false.
bool NotificationQueue::isQueueThread() const { return std::this_thread::get_id() == state_->threadId; }

}  // namespace platform
