// What a playback movie runs: the decoding thread that fills the ring, the
// audio device's render callback that empties it, and the player thread that
// posts the movie's notifications. Shared with those threads, so it outlives
// the movie when the movie is released on its own player thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audiooutput/AudioOutput.h"
#include "platform/mediafile/AudioDecoder.h"
#include "platform/playback/SampleRing.h"
#include "platform/playback/WakeSignal.h"

namespace platform {

struct PlaybackEngine {
    // Fixed once opened.
    const void* owner = nullptr;  // the movie, the object of its notifications
    std::unique_ptr<AudioDecoder> decoder;
    int trackRate = 0;
    int trackChannels = 0;
    int64_t durationFrames = 0;

    // Fixed once started.
    std::unique_ptr<AudioOutput> output;
    int deviceRate = 0;
    int deviceChannels = 0;
    SampleRing ring;
    MarkerQueue markers;

    // Control side to the other threads.
    std::atomic<uint32_t> requestedSerial{1};
    std::atomic<float> volume{1.0f};
    std::atomic<bool> loops{false};
    std::atomic<bool> shuttingDown{false};

    // Render callback to the other threads.
    PositionBoard position;
    std::atomic<uint32_t> wraps{0};
    std::atomic<uint32_t> ends{0};
    std::atomic<uint32_t> endSerial{0};
    std::atomic<bool> decoderIdle{false};

    WakeSignal playerWake;
    WakeSignal decoderWake;

    // Seek requests for the decoding thread, and its first frames after one.
    std::mutex requestMutex;
    std::condition_variable primedChanged;
    uint32_t seekSerial = 1;
    int64_t seekTarget = 0;
    uint32_t primedSerial = 0;

    // The movie's own state, for the calls made on it.
    mutable std::mutex controlMutex;
    bool started = false;
    float rate = 0.0f;
    bool atEnd = false;
    int64_t targetFrame = 0;  // where the latest seek goes
    std::thread::id playerThreadId;

    // Player thread requests from other threads.
    std::atomic<uint32_t> queuedRatePosts{0};
    std::atomic<bool> endRequested{false};

    std::thread decoderThread;
    std::thread playerThread;

    // Held by the render callback alone.
    struct RenderState {
        uint32_t seekSerial = 0;
        int64_t stretchFrame = 0;  // track frame where the current stretch began
        int64_t playedInStretch = 0;  // device frames since then
        bool ended = false;
        uint32_t unsignalledWraps = 0;
        bool unsignalledEnd = false;
    } renderState;

    // Opens the device and starts the threads; with controlMutex held.
    bool start(const std::shared_ptr<PlaybackEngine>& self);
    void shutDown();

    // The rate-change notification: at once on the player thread, queued for
    // it from any other.
    void rateChanged(std::thread::id playerThread);
    void post(const char* name);

    static void render(void* engine, float* samples, int frames);
    void decodeLoop();
    void playerLoop();
    // Stops the movie at its end; whether the end notification is due.
    bool stopAtEnd(bool* rateChanged, bool requested);

    int64_t trackFrameOf(int64_t stretchFrame, int64_t deviceFrames) const {
        return stretchFrame + deviceFrames * trackRate / deviceRate;
    }
};

}  // namespace platform
