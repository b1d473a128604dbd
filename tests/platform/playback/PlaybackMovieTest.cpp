// The playback layer without Python: a movie played on SDL's dummy output
// (the test's environment chooses it).
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/notifications/NotificationCenter.h"
#include "platform/playback/PlaybackMovie.h"
#include "tests/media/FfmpegFixtures.h"
#include "tests/media/TestMedia.h"

using namespace platform;

namespace {

// Notifications of one movie, as they arrive.
class Recorder {
public:
    // Both observers are registered for this one movie, so another movie's notifications stay out
    // of the list. The callbacks hold `this`. Each test makes its recorder before it calls play(),
    // or the first "rate 1" could go by unrecorded.
    explicit Recorder(PlaybackMovie* movie) : movie_(movie) {
        auto& center = NotificationCenter::defaultCenter();
        end_ = center.addObserverForName(QTMovieDidEndNotification, movie,
                                         [this](const Notification&) { record("end"); });
        rate_ = center.addObserverForName(QTMovieRateDidChangeNotification, movie,
                                          [this](const Notification& n) { record(n.number != 0.0 ? "rate 1" : "rate 0"); });
    }
    // The callbacks write to the mutex and the lists below, so both observers come off before
    // those members are destroyed.
    ~Recorder() {
        NotificationCenter::defaultCenter().removeObserver(end_);
        NotificationCenter::defaultCenter().removeObserver(rate_);
    }
    // True once at least `count` events are in, false after ten seconds without them. Events that
    // came before the call count too, since the condition is tested before the first wait. `count`
    // is a minimum, so a test that must rule out extra events also compares the whole list or its
    // size.
    bool waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return events_.size() >= count; });
    }
    // A copy made under the lock, since a callback may add to the list while the test compares it.
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }

private:
    // The text and the thread id go in under one lock, so entry i of both lists belongs to the
    // same notification.
    void record(const char* what) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(what);
        threads_.push_back(std::this_thread::get_id());
        changed_.notify_all();
    }
    PlaybackMovie* movie_;
    ObserverToken end_, rate_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    std::vector<std::thread::id> threads_;
};

}  // namespace

// The time scale is the file's rate, so positions are in frames: 20000 of them at 8000 a second
// last 2.5 seconds. Times given in another scale are converted, and those outside the track are
// held to its nearer end.
TEST(PlaybackMovie, TimesAndAttributes) {
    testmedia::TempFolder folder;
    const std::string path = folder.file("times.wav");
    testmedia::writeToneWav(path, 8000, 20000);
    auto movie = PlaybackMovie::open(path);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->duration().timeValue, 20000);
    EXPECT_EQ(movie->duration().timeScale, 8000);
    EXPECT_EQ(movie->currentTime().timeValue, 0);
    movie->setCurrentTime({3, 2});  // a second and a half
    // 3 * 8000 / 2 = 12000 frames.
    EXPECT_EQ(movie->currentTime().timeValue, 12000);
    movie->setCurrentTime({-5, 1});
    EXPECT_EQ(movie->currentTime().timeValue, 0);
    // INT64_MAX seconds times 8000 does not fit in 64 bits, so the conversion must reach the
    // track's end without wrapping round on the way.
    movie->setCurrentTime({INT64_MAX, 1});
    EXPECT_EQ(movie->currentTime().timeValue, 20000);
    EXPECT_EQ(movie->rate(), 0.0f);
    EXPECT_EQ(movie->attribute(QTMovieLoopsAttribute), 0);
    movie->setAttribute(1, QTMovieLoopsAttribute);
    EXPECT_EQ(movie->attribute(QTMovieLoopsAttribute), 1);
    // A write to the load state does not stick: it still reads as complete.
    movie->setAttribute(0, QTMovieLoadStateAttribute);
    EXPECT_EQ(movie->attribute(QTMovieLoadStateAttribute), QTMovieLoadStateComplete);
    EXPECT_EQ(PlaybackMovie::open(folder.file("none.wav")), nullptr);
}

TEST(PlaybackMovie, PlaysToItsEndAndPostsOnTheNotificationThread) {
    testmedia::TempFolder folder;
    const std::string path = folder.file("end.wav");
    testmedia::writeToneWav(path, 8000, 2400);
    auto movie = PlaybackMovie::open(path);
    Recorder recorder(movie.get());
    movie->play();
    ASSERT_TRUE(recorder.waitFor(3));
    // The rate change is posted ahead of the end, so an observer of the end hears of it with the
    // stop already reported.
    EXPECT_EQ(recorder.events(), (std::vector<std::string>{"rate 1", "rate 0", "end"}));
    const auto threads = recorder.threads();
    EXPECT_NE(threads[0], std::this_thread::get_id());
    // The first and the last event share a thread, and it is not the one that called play().
    EXPECT_EQ(threads[0], threads[2]);
    EXPECT_EQ(movie->rate(), 0.0f);
    EXPECT_EQ(movie->currentTime().timeValue, 2400);
}

// A round is 1600 frames, 0.2 seconds at this rate. A wrap posts an end but no rate change, so two
// wraps after the start give three events, and the rate stays 1 until stop() is called.
TEST(PlaybackMovie, LoopsPostAnEndAtEachWrapAndKeepPlaying) {
    testmedia::TempFolder folder;
    const std::string path = folder.file("loop.wav");
    testmedia::writeToneWav(path, 8000, 1600);
    auto movie = PlaybackMovie::open(path);
    movie->setAttribute(1, QTMovieLoopsAttribute);
    Recorder recorder(movie.get());
    movie->play();
    ASSERT_TRUE(recorder.waitFor(3));
    EXPECT_EQ(recorder.events(), (std::vector<std::string>{"rate 1", "end", "end"}));
    EXPECT_EQ(movie->rate(), 1.0f);
    movie->stop();
    ASSERT_TRUE(recorder.waitFor(4));
    EXPECT_EQ(recorder.events().back(), "rate 0");
}

// A wrap's end handler that stops and rewinds the movie but does not play it
// again: once the handler has returned, the movie rests at its start.
TEST(PlaybackMovie, AWrapHandlerThatOnlyStopsLeavesTheMovieStoppedAtItsStart) {
    testmedia::TempFolder folder;
    const std::string path = folder.file("stopped_loop.wav");
    testmedia::writeToneWav(path, 8000, 1600);
    auto movie = PlaybackMovie::open(path);
    ASSERT_NE(movie, nullptr);
    movie->setAttribute(1, QTMovieLoopsAttribute);
    std::atomic<bool> handled{false};
    auto& center = NotificationCenter::defaultCenter();
    // Only the first end is acted on. Were the movie to play on and wrap again, the handler would
    // let that end pass, and the recorder would show it instead of a second stop hiding it.
    ObserverToken stopper = center.addObserverForName(QTMovieDidEndNotification, movie.get(), [&](const Notification&) {
        if (handled.exchange(true)) return;
        movie->stop();
        movie->setCurrentSeconds(0.0);
    });
    Recorder recorder(movie.get());
    movie->play();
    ASSERT_TRUE(recorder.waitFor(3));
    // The stop made inside the handler is reported after the end being handled.
    EXPECT_EQ(recorder.events(), (std::vector<std::string>{"rate 1", "end", "rate 0"}));
    EXPECT_EQ(movie->rate(), 0.0f);
    // The rewind need not show as soon as "rate 0" is recorded, so the position is polled for up
    // to two seconds (200 waits of 10 ms).
    for (int i = 0; i < 200 && movie->currentTime().timeValue != 0; ++i) usleep(10000);
    EXPECT_EQ(movie->currentTime().timeValue, 0);
    usleep(300000);  // more than a round: a movie still playing would have moved and wrapped
    EXPECT_EQ(movie->currentTime().timeValue, 0);
    EXPECT_EQ(recorder.events().size(), 3u);
    center.removeObserver(stopper);
}

// A file emptied under an open movie: the decoder cannot seek any more. The
// looping movie ends at the seek's target, with nothing played from where
// the decoder stood and no wraps.
TEST(PlaybackMovie, ASeekTheFileCannotTakeEndsTheMovieEvenWhenItLoops) {
    testmedia::TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string path = folder.file("long.flac");
    // Long enough that the decoder holds little of it in its buffers.
    ASSERT_TRUE(testmedia::ffmpeg("-f lavfi -i anoisesrc=d=20:r=48000 -ac 2 -c:a flac '" + path + "'"));
    auto movie = PlaybackMovie::open(path);
    ASSERT_NE(movie, nullptr);
    movie->setAttribute(1, QTMovieLoopsAttribute);
    // The file is emptied after the open, which needs it whole, and before the seek, which then
    // finds nothing to read.
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    movie->setCurrentSeconds(5.0);
    Recorder recorder(movie.get());
    movie->play();
    ASSERT_TRUE(recorder.waitFor(3));
    usleep(300000);  // time for more events, had the movie gone on
    // With the loops attribute set, a wrap would show as an "end" with no "rate 0" before it. The
    // "rate 0" here tells that the movie really stopped.
    EXPECT_EQ(recorder.events(), (std::vector<std::string>{"rate 1", "rate 0", "end"}));
    EXPECT_EQ(movie->rate(), 0.0f);
    // Frame 240000, the place asked for, not the track's end at 960000 and not 0.
    EXPECT_EQ(movie->currentTime().timeValue, 5 * 48000);
}
