// One audio output device, fed by a render function on the device's own
// thread. With no usable sound device the process falls back, once, to
// SDL's dummy output, which consumes samples in real time.
#pragma once

#include <memory>
#include <string>

namespace platform {

class AudioOutput {
public:
    // Fills `frames` interleaved 32-bit float frames. Runs on the device's
    // thread: it must not block.
    using RenderFunction = void (*)(void* context, float* samples, int frames);

    // A paused device close to the asked rate and channel count; null when
    // none can be opened at all.
    static std::unique_ptr<AudioOutput> open(int sampleRate, int channels, RenderFunction render,
                                             void* context);
    // Closes the device; the render function is not running once this returns.
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    int bufferFrames() const { return bufferFrames_; }

    void resume();
    // Once this returns the render function is not running and will not be
    // called until the next resume.
    void pause();

    // The name of the output driver in use, empty before the first open.
    static std::string driverName();

private:
    AudioOutput() = default;
    unsigned device_ = 0;
    int sampleRate_ = 0;
    int channels_ = 0;
    int bufferFrames_ = 0;
    RenderFunction render_ = nullptr;
    void* context_ = nullptr;
    static void deviceCallback(void* self, unsigned char* stream, int length);
};

}  // namespace platform
