/*
 * Exercises observers registered by name and object, and handlers that run on the thread that
 * posts. Several tests touch the observer list while a post is under way: from another thread,
 * from the running handler itself, and from an earlier handler in the same post. Handlers capture
 * locals by reference, so those locals must outlive the last post.
 */
#include "platform/notifications/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using platform::NotificationCenter;
using platform::ObserverToken;

namespace {

// Only the addresses matter, since observers are matched by object pointer. The values are never
// read.
int kMovie = 0;
int kOtherMovie = 0;

}  // namespace

TEST(NotificationCenter, PostsToMatchingObserversInOrderOnThePostingThread) {
    NotificationCenter center;
    std::vector<int> seen;
    std::thread::id ranOn;
    auto a = center.addObserverForName("End", &kMovie, [&](const platform::Notification& n) {
        EXPECT_EQ(n.name, "End");
        EXPECT_EQ(n.object, &kMovie);
        ranOn = std::this_thread::get_id();
        seen.push_back(1);
    });
    // A null object matches a post for any object, so this one hears "End" from kMovie too.
    auto b = center.addObserverForName("End", nullptr, [&](const platform::Notification&) { seen.push_back(2); });
    auto c = center.addObserverForName("Rate", &kMovie, [&](const platform::Notification&) { seen.push_back(3); });
    auto d = center.addObserverForName("End", &kOtherMovie, [&](const platform::Notification&) { seen.push_back(4); });

    std::thread poster([&] { center.postNotificationName("End", &kMovie); });
    const auto posterId = poster.get_id();
    poster.join();
    // seen needs no lock, because join() makes the poster's writes visible here.
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(ranOn, posterId);

    center.removeObserver(a);
    center.postNotificationName("End", &kMovie);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 2}));
    center.removeObserver(ObserverToken());  // no observer: nothing happens
}

TEST(NotificationCenter, RemovalWaitsForTheHandlerRunningOnAnotherThread) {
    NotificationCenter center;
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    auto token = center.addObserverForName("End", &kMovie, [&](const platform::Notification&) {
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = true;
    });
    std::thread poster([&] { center.postNotificationName("End", &kMovie); });
    while (!entered) std::this_thread::yield();
    center.removeObserver(token);
    EXPECT_TRUE(finished);
    poster.join();
}

TEST(NotificationCenter, AHandlerMayRemoveItselfAndPostAgain) {
    NotificationCenter center;
    int calls = 0;
    int nested = 0;
    // Declared ahead of the handler, which captures it by reference and reads it only when called,
    // after the token has been assigned.
    ObserverToken self;
    auto inner = center.addObserverForName("Rate", &kMovie, [&](const platform::Notification&) { ++nested; });
    self = center.addObserverForName("End", &kMovie, [&](const platform::Notification&) {
        ++calls;
        center.postNotificationName("Rate", &kMovie);
        // Removal waits for handlers on other threads, but here it is called from within the
        // handler it removes. Waiting for that one would never end, so it must return at once.
        center.removeObserver(self);
    });
    center.postNotificationName("End", &kMovie);
    center.postNotificationName("End", &kMovie);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(nested, 1);
}

TEST(NotificationCenter, AnObserverRemovedBeforeItsTurnIsNotCalled) {
    NotificationCenter center;
    int second = 0;
    // Empty while the first observer is being registered and filled in before the post, so the
    // first handler removes the second one in the middle of that post.
    ObserverToken later;
    auto first = center.addObserverForName("End", &kMovie,
                                           [&](const platform::Notification&) { center.removeObserver(later); });
    later = center.addObserverForName("End", &kMovie, [&](const platform::Notification&) { ++second; });
    center.postNotificationName("End", &kMovie);
    EXPECT_EQ(second, 0);
}
