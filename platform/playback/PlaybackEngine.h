// What a playback movie runs, as three jobs that each keep their own state:
// the decoder (TrackReader) fills the ring, the renderer (Renderer) empties
// it into the output, and the control state (PlaybackRule) is what the calls
// change, under one lock. They meet only in the handover. The ends the
// renderer plays to reach the rule at their turn among the movie's
// notifications, on the notification thread. Which threads run the jobs is
// the caller's choice: a movie runs them on the process's decoding threads,
// the device's callback and the notification queue; tests run them by hand.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/mediafile/AudioDecoder.h"
#include "platform/mediafile/MovieTime.h"
#include "platform/playback/DecodingThreads.h"
#include "platform/playback/MovieNotifications.h"
#include "platform/playback/PlaybackHandover.h"
#include "platform/playback/PlaybackOutlet.h"
#include "platform/playback/PlaybackRule.h"
#include "platform/playback/Renderer.h"
#include "platform/playback/TrackReader.h"

namespace platform {

class PlaybackEngine : public std::enable_shared_from_this<PlaybackEngine> {
public:
    // `owner` is the object of the movie's notifications.
    PlaybackEngine(const void* owner, std::unique_ptr<AudioDecoder> decoder,
                   std::unique_ptr<PlaybackOutlet> outlet);
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    // The output's format, before the first play; false when the decoder
    // cannot give it.
    bool setDeviceFormat(int sampleRate, int channels, int bufferFrames);
    // Stops the engine for good: no task of it does anything from now on,
    // the output's renderer is not running once this returns, and whatever
    // waits to decode is woken.
    void close();

    // Control side, from any thread.
    void play();
    void stop();
    float rate() const;
    void seek(int64_t frame);
    MovieTime currentTime() const;
    int64_t durationFrames() const { return durationFrames_; }
    int trackRate() const { return trackRate_; }
    float volume() const { return handover_.volume.load(); }
    void setVolume(float volume) { handover_.volume.store(volume); }
    bool loops() const { return handover_.loops.load(); }
    void setLoops(bool loops);

    // The decoder's job: one piece of work; false when there is none (and
    // always once closed).
    bool decodeStep() { return !closed_.load() && reader_.step(); }
    // The decoder's job on the process's decoding threads, from now until
    // the job is dropped.
    std::unique_ptr<DecodingThreads::Job> startDecoding();
    // The renderer's job, as the output's render function.
    static void render(void* engine, float* samples, int frames);
    // On the notification thread: queues what the renderer played to.
    void pollEnds();

private:
    bool byHandler() const;
    void apply(const PlaybackRule::Effects& effects);
    void reach(const EndNote& end);
    void postEnd(const EndNote& end);

    const void* const owner_;
    const int trackRate_;
    const int64_t durationFrames_;
    std::unique_ptr<PlaybackOutlet> outlet_;
    PlaybackHandover handover_;
    TrackReader reader_;
    Renderer renderer_;

    // The control lock, which records its owner: the rule is reached only
    // through rule(), which asserts that this thread holds it.
    class ControlLock {
    public:
        explicit ControlLock(const PlaybackEngine& engine);
        ~ControlLock();
        ControlLock(const ControlLock&) = delete;
        ControlLock& operator=(const ControlLock&) = delete;

    private:
        const PlaybackEngine& engine_;
    };
    PlaybackRule& rule();
    const PlaybackRule& rule() const;

    // The control state, and the thread that runs the end handler now.
    mutable std::mutex controlMutex_;
    mutable std::atomic<std::thread::id> controlOwner_{};
    PlaybackRule rule_;
    std::thread::id handlerThread_;

    // The notification thread's.
    uint32_t seenWraps_ = 0;
    uint32_t seenEnds_ = 0;
    std::atomic<bool> closed_{false};
};

}  // namespace platform
