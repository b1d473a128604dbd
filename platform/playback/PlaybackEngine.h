// What a playback movie runs: the decoding thread that fills the ring and the
// audio device's render callback that empties it. The movie's notifications
// are raised and posted on the notification queue's one thread, which polls
// what the render callback counted. Shared with the decoding thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audiooutput/AudioOutput.h"
#include "platform/mediafile/AudioDecoder.h"
#include "platform/notifications/NotificationQueue.h"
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
    std::atomic<uint32_t> wrapSerial{0};  // the seek whose stretch wrapped last
    std::atomic<uint32_t> ends{0};
    std::atomic<uint32_t> endSerial{0};
    std::atomic<bool> decoderIdle{false};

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
    // The restart that a wrap's end handler makes (stop, rewind, play) is
    // what the wrap has already done: the stop waits for the play, the
    // rewind is no seek, and what the handler leaves undone happens after it.
    uint32_t wrapInHandler = 0;  // the wrap whose handler stopped the movie
    uint32_t settledWrap = 0;  // the wrap whose handler has restarted it
    bool wrapPausePending = false;
    bool wrapRewindSkipped = false;

    // A play at the end, for the notification thread to answer.
    std::atomic<bool> endRequested{false};

    NotificationQueue::SourceId eventSource = 0;
    std::thread decoderThread;

    // Held by the notification thread alone.
    uint32_t postedWraps = 0;
    uint32_t handledEnds = 0;

    // Held by the render callback alone.
    struct RenderState {
        uint32_t seekSerial = 0;
        int64_t stretchFrame = 0;  // track frame where the current stretch began
        int64_t playedInStretch = 0;  // device frames since then
        bool ended = false;
        uint32_t unsignalledWraps = 0;
        uint32_t wrapSerial = 0;
        bool unsignalledEnd = false;
    } renderState;

    // The device's output and format; false when there is no output.
    bool openOutput();
    // Starts the decoding thread and the polling of events; with
    // controlMutex held.
    void start(const std::shared_ptr<PlaybackEngine>& self);
    void shutDown();

    // With controlMutex held: a new seek target; its serial.
    uint32_t requestSeek(int64_t frame);
    // With controlMutex held: the wrap whose end notification is being
    // posted on this thread and whose handler has not restarted the movie
    // yet; 0 for none.
    uint32_t wrapBeingHandled() const;
    // With controlMutex held: whether the seek is the rewind to where the
    // handled wrap went, which the movie has already made.
    bool rewindsToWrap(int64_t frame) const;
    // With controlMutex held: does what a wrap's handler left undone.
    void settleWrapRestart();

    void rateChanged(float newRate);
    // A wrap's end notification tells the wrap's number; an end's tells 0.
    void post(const char* name, double number = 0.0);

    static void render(void* engine, float* samples, int frames);
    void decodeLoop();
    // On the notification thread: turns what the render callback counted
    // into notifications.
    void pollEvents();
    // Stops the movie at its end; whether the end notification is due.
    bool stopAtEnd(bool* rateChanged, bool requested);

    int64_t trackFrameOf(int64_t stretchFrame, int64_t deviceFrames) const {
        return stretchFrame + deviceFrames * trackRate / deviceRate;
    }
};

}  // namespace platform
