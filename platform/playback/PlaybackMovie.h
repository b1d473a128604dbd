// A movie made from an audio file for playback: play and stop, volume,
// current time and duration, the load-state and loops attributes, and the
// end and rate-change notifications, which the default notification centre
// posts from the notification queue's thread, never on the thread that
// caused them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/mediafile/MovieTime.h"
#include "platform/playback/DecodingThreads.h"
#include "platform/playback/MovieNotifications.h"

namespace platform {

// Attribute keys.
extern const char* const QTMovieLoadStateAttribute;
extern const char* const QTMovieLoopsAttribute;
// The load state of a movie that is ready to play to its end.
constexpr long QTMovieLoadStateComplete = 100000;

class PlaybackEngine;

class PlaybackMovie {
public:
    // Null when the file cannot be read, holds no decodable audio or there is
    // no sound output. Opening takes its place on the shared device; no
    // thread of its own runs before the first play.
    static std::unique_ptr<PlaybackMovie> open(const std::string& path);
    // Whether open() would find audio it can play; no output is taken.
    static bool isPlayable(const std::string& path);
    // Whether the movie plays to no sound device (a clock in its place).
    bool playsToNoDevice() const;
    // Stops everything the movie runs. Remove the movie's observers first:
    // a handler still registered may be running while this waits.
    ~PlaybackMovie();
    PlaybackMovie(const PlaybackMovie&) = delete;
    PlaybackMovie& operator=(const PlaybackMovie&) = delete;

    // Rate 1 and rate 0; a change of rate posts the rate-change notification.
    void play();
    void stop();
    float rate() const;

    // Scales every sample played.
    float volume() const;
    void setVolume(float volume);

    // The position of the samples played so far, at the track's sample rate.
    MovieTime currentTime() const;
    // Both kept within 0 and the duration; a position that is no number
    // goes to 0.
    void setCurrentTime(const MovieTime& time);
    void setCurrentSeconds(double seconds);
    MovieTime duration() const;

    // Loops: at its end the movie goes on from 0 by itself, posting the end
    // notification at each wrap. An end handler of a wrap that stops the
    // movie, rewinds it to 0 and plays it again changes nothing that plays;
    // one that does not play it again leaves it stopped at 0 once it returns.
    // The load state cannot be set.
    void setAttribute(long value, const std::string& key);
    long attribute(const std::string& key) const;

private:
    PlaybackMovie() = default;
    // The decoding and the polling of ends, from the first play on.
    void start();

    std::shared_ptr<PlaybackEngine> engine_;
    bool toNoDevice_ = false;
    std::once_flag started_;
    std::unique_ptr<DecodingThreads::Job> decoding_;
    uint64_t endSource_ = 0;
};

}  // namespace platform
