// The process's one posting thread: notifications queued from any thread are
// posted through the default centre there, in order, never on the thread
// that queued them. Sources registered with it are polled there whenever the
// queue is woken, so threads that must not block (an audio device's) can
// have notifications raised for them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/notifications/NotificationCenter.h"

namespace platform {

class NotificationQueue {
public:
    static NotificationQueue& defaultQueue();

    // Posted after everything queued before it. Dropped once stopped.
    void enqueueNotification(const Notification& notification);
    // Runs `task` on the queue's thread at its turn among the notifications,
    // as the poster of `object`'s notifications would post one.
    void enqueueTask(const void* object, std::function<void()> task);
    // Drops what is queued for `object`; once this returns, nothing of it is
    // being posted or run on the queue's thread either (unless called from
    // there).
    void dequeueNotificationsMatching(const void* object);

    // `poll` runs on the queue's thread after each wake(), before the queued
    // notifications are posted; it may queue notifications.
    using SourceId = uint64_t;
    SourceId addSource(std::function<void()> poll);
    // Once this returns the poll is not running (unless called from it) and
    // is not called again.
    void removeSource(SourceId source);
    // Never blocks and takes no lock.
    void wake();

    // Posts nothing more: waits for what is being posted or polled now, drops
    // the rest and ends the thread. For the end of the process.
    void stop();

    bool isQueueThread() const;

    NotificationQueue();
    ~NotificationQueue();
    NotificationQueue(const NotificationQueue&) = delete;
    NotificationQueue& operator=(const NotificationQueue&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
