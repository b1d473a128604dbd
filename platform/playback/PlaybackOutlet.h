// What a playback engine asks of the world around it: the sound output that
// runs its renderer, and the notification thread its notifications go out
// on. A movie gives the device and the default queue; tests give their own
// and run each job by hand.
#pragma once

#include <functional>

#include "platform/notifications/NotificationCenter.h"

namespace platform {

class PlaybackOutlet {
public:
    using RenderFunction = void (*)(void* engine, float* samples, int frames);
    virtual ~PlaybackOutlet() = default;

    // The renderer the output runs once resumed: the engine's, given as the
    // engine takes the outlet. Outlets whose owner renders by hand keep none.
    virtual void attach(RenderFunction, void*) {}
    // Stops the output for good: once this returns the renderer is not
    // running, nor ever will be.
    virtual void close() {}

    virtual void resumeOutput() = 0;
    // Once this returns the renderer is not running and will not be called
    // until the next resume.
    virtual void pauseOutput() = 0;

    // Queued for the notification thread, in the order given, never run on
    // the thread that queues: a notification to post, or a task to run.
    virtual void enqueue(const Notification& notification) = 0;
    virtual void enqueueTask(std::function<void()> task) = 0;
    // From a task: posts to the observers at once, on this thread.
    virtual void post(const Notification& notification) = 0;
    // From the renderer: the engine has ends to poll. Never blocks.
    virtual void wakeNotifications() = 0;
};

}  // namespace platform
