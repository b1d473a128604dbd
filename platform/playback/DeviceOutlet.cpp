#include "platform/playback/DeviceOutlet.h"

#include "platform/notifications/NotificationQueue.h"

namespace platform {

bool DeviceOutlet::open(AudioOutput::RenderFunction render, void* context) {
    output_ = AudioOutput::open(render, context);
    return output_ != nullptr;
}

void DeviceOutlet::resumeOutput() {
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
