// The sound output of one player. Every output of the process plays through
// one shared SDL device, mixed (SDL's dummy and disk drivers offer a single
// device); the device is opened with the format the first output asks for
// and closed when the last output goes. With no usable sound device the
// process falls back, once, to SDL's dummy output, which consumes samples in
// real time.
#pragma once

#include <atomic>
#include <memory>

namespace platform {

class AudioOutput {
public:
    // Fills `frames` interleaved 32-bit float frames in the device's format.
    // Runs on the device's thread: it must not block.
    using RenderFunction = void (*)(void* context, float* samples, int frames);

    // A paused output; null when no device can be opened at all.
    static std::unique_ptr<AudioOutput> open(int sampleRate, int channels, RenderFunction render,
                                             void* context);
    // The render function is not running once this returns.
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // The device's format.
    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    int bufferFrames() const { return bufferFrames_; }

    void resume();
    // Once this returns the render function is not running and will not be
    // called until the next resume.
    void pause();

private:
    friend struct SharedDevice;
    AudioOutput() = default;
    int slot_ = -1;
    int sampleRate_ = 0;
    int channels_ = 0;
    int bufferFrames_ = 0;
    RenderFunction render_ = nullptr;
    void* context_ = nullptr;
    std::atomic<bool> playing_{false};
};

}  // namespace platform
