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
    // A paused output, `owner` the object of the notifications; null when
    // there is no output.
    static std::unique_ptr<DeviceOutlet> open(const void* owner);
    const AudioOutput& output() const { return *output_; }

    void attach(RenderFunction render, void* engine) override;
    void close() override { output_.reset(); }
    void resumeOutput() override;
    void pauseOutput() override;
    void enqueue(const Notification& notification) override;
    void enqueueTask(std::function<void()> task) override;
    void post(const Notification& notification) override;
    void wakeNotifications() override;

private:
    explicit DeviceOutlet(const void* owner) : owner_(owner) {}
    static void renderThrough(void* outlet, float* samples, int frames);

    const void* const owner_;
    std::unique_ptr<AudioOutput> output_;
    // Set before the first resume, which publishes them to the device's thread.
    RenderFunction render_ = nullptr;
    void* engine_ = nullptr;
};

}  // namespace platform
