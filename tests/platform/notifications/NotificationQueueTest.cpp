// The queue that posts notifications on a thread of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/notifications/NotificationQueue.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Gathers lines from handlers on the queue's thread while the test's thread waits for them. The
// mutex guards entries, and changed is signalled at each addition.
struct Log {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> entries;

    void add(const std::string& entry) {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back(entry);
        changed.notify_all();
    }
    // Returns false if count entries have not arrived within 10 seconds, so a stuck queue fails
    // the test instead of hanging it. The condition is tested first, so entries added before the
    // call count as well.
    bool waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return entries.size() >= count; });
    }
    std::vector<std::string> all() {
        std::lock_guard<std::mutex> lock(mutex);
        return entries;
    }
};

}  // namespace

TEST(NotificationQueue, PostsInOrderOnItsThreadNeverInsideTheHandlerThatQueued) {
    NotificationQueue queue;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    int object = 0;
    Log log;
    std::atomic<bool> onQueueThread{true};
    auto first = center.addObserverForName("first", &object, [&](const Notification& n) {
        onQueueThread = onQueueThread && queue.isQueueThread();
        // Queued while "first" is still being handled. Were it posted on the spot, "second 2"
        // would come before "first 1 begins" in the log.
        queue.enqueueNotification(Notification{"second", &object, 2.0});
        log.add("first " + std::to_string(int(n.number)) + " begins");
        queue.enqueueNotification(Notification{"second", &object, 3.0});
        log.add("first ends");
    });
    auto second = center.addObserverForName("second", &object, [&](const Notification& n) {
        log.add("second " + std::to_string(int(n.number)));
    });
    queue.enqueueNotification(Notification{"first", &object, 1.0});
    ASSERT_TRUE(log.waitFor(4));
    EXPECT_EQ(log.all(), (std::vector<std::string>{"first 1 begins", "first ends", "second 2", "second 3"}));
    EXPECT_TRUE(onQueueThread);
    // The default center outlives this test and the handlers refer to its locals, so they must be
    // removed before those go out of scope.
    center.removeObserver(first);
    center.removeObserver(second);
}

TEST(NotificationQueue, SourcesArePolledAfterAWakeAndNotAfterRemoval) {
    NotificationQueue queue;
    std::atomic<int> polls{0};
    const auto source = queue.addSource([&] { ++polls; });
    queue.wake();
    // Polling happens on the queue's thread at a time of its own, so the test checks up to 1000
    // times, about a second, and then lets the expectation decide.
    for (int i = 0; i < 1000 && polls.load() == 0; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_GE(polls.load(), 1);
    queue.removeSource(source);
    // Read only after removeSource has returned. The count is final from there on, so a poll still
    // in progress at removal must have ended by then.
    const int seen = polls.load();
    queue.wake();
    queue.wake();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(polls.load(), seen);
}

TEST(NotificationQueue, DequeueWaitsForThePostingOfItsObjectAndDropsTheRest) {
    NotificationQueue queue;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    int object = 0;
    // entered tells the test that the first posting has begun, and release lets that posting
    // finish. Together they hold the queue in a known state without relying on sleeps.
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> posted{0};
    auto observer = center.addObserverForName("slow", &object, [&](const Notification&) {
        // Only the first call blocks. entered can be set just once, and a second set_value would
        // throw.
        if (posted++ == 0) {
            entered.set_value();
            released.wait();
        }
    });
    queue.enqueueNotification(Notification{"slow", &object});
    queue.enqueueNotification(Notification{"slow", &object});
    entered.get_future().wait();
    // Runs on another thread because the call is expected to block until release is set, which
    // this thread does further down.
    auto dequeued = std::async(std::launch::async, [&] { queue.dequeueNotificationsMatching(&object); });
    EXPECT_EQ(dequeued.wait_for(100ms), std::future_status::timeout);  // the first is being posted
    release.set_value();
    ASSERT_EQ(dequeued.wait_for(10s), std::future_status::ready);
    // Gives a second posting that was wrongly kept the time to show itself before the count is
    // read.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(posted.load(), 1);  // the second was dropped
    center.removeObserver(observer);
}

TEST(NotificationQueue, StopWaitsForWhatRunsAndPostsNothingMore) {
    NotificationQueue queue;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    int object = 0;
    std::promise<void> entered;
    std::atomic<bool> finished{false};
    std::atomic<int> posted{0};
    auto observer = center.addObserverForName("work", &object, [&](const Notification&) {
        if (posted++ == 0) {
            entered.set_value();
            std::this_thread::sleep_for(100ms);
            finished = true;
        }
    });
    queue.enqueueNotification(Notification{"work", &object});
    queue.enqueueNotification(Notification{"work", &object});
    // stop() must find the first posting running, with the second still queued behind it.
    entered.get_future().wait();
    queue.stop();
    // The handler sets finished after its 100 ms sleep, so it is true here only if stop() waited
    // for the handler to end.
    EXPECT_TRUE(finished.load());
    // Queuing after stop() is allowed and has no effect: posted stays at 1.
    queue.enqueueNotification(Notification{"work", &object});
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(posted.load(), 1);
    center.removeObserver(observer);
}

// Tasks run on the queue's thread at their turn among the notifications,
// and go with the object's notifications when those are dropped.
TEST(NotificationQueue, RunsTasksInTurnWithTheNotifications) {
    NotificationQueue queue;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Three addresses that keep apart the posting that blocks the queue, the entries that must
    // survive, and the task to be dropped.
    int holder = 0, object = 0, other = 0;
    Log log;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Registered for any object, so it hears both holder and object. The number tells the postings
    // apart in the log.
    auto observer = center.addObserverForName("told", nullptr, [&](const Notification& n) {
        if (n.number == 0.0) released.wait();  // holds the queue while more is queued
        log.add("told " + std::to_string(int(n.number)));
    });
    queue.enqueueNotification(Notification{"told", &holder, 0.0});
    queue.enqueueTask(&object, [&] { log.add(queue.isQueueThread() ? "task on the queue" : "task elsewhere"); });
    queue.enqueueNotification(Notification{"told", &object, 1.0});
    queue.enqueueTask(&other, [&] { log.add("dropped"); });
    queue.enqueueNotification(Notification{"told", &object, 2.0});
    // The queue is still blocked here, but on a posting for holder, so dropping the entries of
    // other must not wait for it. If it did, release would never be reached.
    queue.dequeueNotificationsMatching(&other);
    release.set_value();
    ASSERT_TRUE(log.waitFor(4));
    // Four entries in the order they were queued, with the task in its place between the
    // notifications and nothing from other.
    EXPECT_EQ(log.all(), (std::vector<std::string>{"told 0", "task on the queue", "told 1", "told 2"}));
    center.removeObserver(observer);
}
