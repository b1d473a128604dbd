// The control state of a playback movie and the rule of its seeks, wraps and
// restarts: what each call and each end does to the rate, the position asked
// for and the output, and which notifications it raises. No threads and no
// locks: the engine holds its control lock around every call (and asserts
// so, through the owner that the lock records).
#pragma once

#include <cstdint>

namespace platform {

// An end the movie played to: a wrap of a looping movie into its start, or
// the end where it stops. `serial` is the seek whose frames ended; `empty`
// says that nothing played since that seek or restart.
struct EndNote {
    enum Kind : uint8_t { Wrap, End };
    Kind kind = End;
    uint32_t serial = 0;
    bool empty = false;
};

class PlaybackRule {
public:
    // What a step asks of the engine, in this order: the output, a seek for
    // the decoder, the rate-change notifications, an end to post.
    struct Effects {
        bool pauseOutput = false;
        bool resumeOutput = false;
        bool seek = false;  // to target(), as seekSerial()
        int rateChanges = 0;
        float rates[2] = {0.0f, 0.0f};
        bool end = false;  // endNote()
        EndNote endNote;
    };

    float rate() const { return rate_; }
    bool atEnd() const { return atEnd_; }
    // The latest seek: where it goes and its serial (the first is 1, to 0).
    int64_t target() const { return target_; }
    uint32_t seekSerial() const { return serial_; }
    bool handling() const { return handling_; }

    // The calls. `byHandler`: made from the handler of the end being posted.
    Effects play(bool byHandler);
    Effects stop(bool byHandler);
    Effects seek(int64_t frame, bool byHandler);

    // An end, at its turn among the notifications: a wrap is posted as it
    // is; at an end the movie stops first.
    Effects reached(const EndNote& end);
    // Around the posting of an end notification, whose handler may stop,
    // rewind and play the movie again.
    void beginHandling(const EndNote& end);
    Effects endHandling();

private:
    Effects seekTo(int64_t frame);
    void rateTo(float rate, Effects* effects);
    // The stop that a wrap's handler made takes effect now.
    void settleDeferredStop(Effects* effects);

    float rate_ = 0.0f;
    bool atEnd_ = false;
    uint32_t serial_ = 1;
    int64_t target_ = 0;

    bool handling_ = false;
    EndNote handled_;
    // A wrap's handler that stops, rewinds and plays the movie again asks for
    // what the wrap has already done: the stop waits for the play, and the
    // rewind is no seek. What it leaves undone happens once it returns.
    bool stopDeferred_ = false;
    bool rewindSkipped_ = false;
    bool restarted_ = false;  // the handler sought or played
    // The handler restarted a movie that played nothing: its next end of
    // nothing is not posted until the script itself seeks or plays.
    bool quiet_ = false;
};

}  // namespace platform
