/*
 * Passes an engine's calls on to one sound output, the default notification queue and the default
 * centre. Sound comes back the other way: the output calls renderThrough, which forwards to the
 * function attach() stored.
 */
#include "platform/playback/DeviceOutlet.h"

#include <cassert>

#include "platform/notifications/NotificationQueue.h"

namespace platform {

std::unique_ptr<DeviceOutlet> DeviceOutlet::open(const void* owner) {
    std::unique_ptr<DeviceOutlet> outlet(new DeviceOutlet(owner));
    // The output gets the outlet's bare address for its callbacks, so the outlet must not move or
    // die while output_ exists.
    outlet->output_ = AudioOutput::open(&DeviceOutlet::renderThrough, outlet.get());
    if (!outlet->output_) return nullptr;
    return outlet;
}

void DeviceOutlet::attach(RenderFunction render, void* engine) {
    render_ = render;
    engine_ = engine;
}

void DeviceOutlet::renderThrough(void* outlet, float* samples, int frames) {
    auto* self = static_cast<DeviceOutlet*>(outlet);
    assert(self->render_ != nullptr);  // resumed only once attached
    self->render_(self->engine_, samples, frames);
}

void DeviceOutlet::resumeOutput() {
    // Null once close() has dropped the output; a later resume does nothing.
    if (output_) output_->resume();
}

void DeviceOutlet::pauseOutput() {
    if (output_) output_->pause();
}

void DeviceOutlet::enqueue(const Notification& notification) {
    NotificationQueue::defaultQueue().enqueueNotification(notification);
}

void DeviceOutlet::enqueueTask(std::function<void()> task) {
    NotificationQueue::defaultQueue().enqueueTask(owner_, std::move(task));
}

void DeviceOutlet::post(const Notification& notification) {
    NotificationCenter::defaultCenter().postNotificationName(notification);
}

void DeviceOutlet::wakeNotifications() { NotificationQueue::defaultQueue().wake(); }

}  // namespace platform
