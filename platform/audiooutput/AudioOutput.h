// The sound output of one player. Every output of the process plays through
// one shared device, mixed, in one fixed format (the device's preferred rate,
// or 48 kHz; stereo; 32-bit float) whatever the players play, so each player
// converts to it. The device opens with the first output and closes a few
// seconds after the last one goes. Where there is no sound device (or SDL is
// told to use its dummy driver) the outputs play to a clock of our own,
// which consumes samples in real time; nothing probes for sound hardware
// that is not there.
#pragma once

#include <atomic>
#include <memory>

namespace platform {

class AudioOutput {
public:
    // Fills `frames` interleaved 32-bit float frames in the device's format.
    // Runs on the device's thread: it must not block.
    using RenderFunction = void (*)(void* context, float* samples, int frames);

    // A paused output; null when no output can be opened at all.
    static std::unique_ptr<AudioOutput> open(RenderFunction render, void* context);
    // The render function is not running once this returns.
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // The device's format.
    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    int bufferFrames() const { return bufferFrames_; }
    // True when the samples go to no sound device (the clock of our own).
    bool toNoDevice() const { return toNoDevice_; }

    void resume();
    // Once this returns the render function is not running and will not be
    // called until the next resume.
    void pause();

private:
    friend struct SharedDevice;
    AudioOutput() = default;
    int sampleRate_ = 0;
    int channels_ = 0;
    int bufferFrames_ = 0;
    bool toNoDevice_ = false;
    RenderFunction render_ = nullptr;
    void* context_ = nullptr;
    std::atomic<bool> playing_{false};
};

}  // namespace platform
