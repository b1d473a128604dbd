// A playback movie's outlet: its output on the shared sound device, and the
// default notification queue, whose thread posts its notifications through
// the default centre.
#pragma once

#include <memory>

#include "platform/audiooutput/AudioOutput.h"
#include "platform/playback/PlaybackOutlet.h"

namespace platform {

class DeviceOutlet : public PlaybackOutlet {
public:
    // `owner` is the object of the notifications.
    explicit DeviceOutlet(const void* owner) : owner_(owner) {}

    // A paused output that runs `render`; false when there is no output.
    bool open(AudioOutput::RenderFunction render, void* context);
    const AudioOutput& output() const { return *output_; }
    // The render function is not running once this returns, nor ever again.
    void closeOutput() { output_.reset(); }

    void resumeOutput() override;
    void pauseOutput() override;
    void enqueue(const Notification& notification) override;
    void enqueueTask(std::function<void()> task) override;
    void post(const Notification& notification) override;
    void wakeNotifications() override;

private:
    const void* const owner_;
    std::unique_ptr<AudioOutput> output_;
};

}  // namespace platform
