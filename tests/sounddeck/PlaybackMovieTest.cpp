// The playback layer without Python: decoding, and a movie played on SDL's
// dummy output (the test's environment chooses it).
#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audiodecode/AudioFileDecoder.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/playback/PlaybackMovie.h"
#include "tests/sounddeck/TestTone.h"

using namespace platform;

namespace {

// The process id keeps test processes that run at the same time from overwriting each other's
// files.
std::string tempPath(const char* name) {
    return std::string(::testing::TempDir()) + "/" + std::to_string(getpid()) + "_" + name;
}

// Notifications of one movie, as they arrive.
class Recorder {
public:
    // Both callbacks capture this, so the recorder must stay where it was built until its
    // destructor removes them. Build it before play(), or the first rate change can be missed.
    explicit Recorder(PlaybackMovie* movie) : movie_(movie) {
        auto& center = NotificationCenter::defaultCenter();
        end_ = center.addObserverForName(QTMovieDidEndNotification, movie,
                                         [this](const Notification&) { record("end"); });
        // The rate is read when the notification is handled, not taken from the notification, so
        // the text shows the movie's state at that moment.
        rate_ = center.addObserverForName(QTMovieRateDidChangeNotification, movie,
                                          [this](const Notification&) { record(movie_->rate() ? "rate 1" : "rate 0"); });
    }
    // Tests declare the recorder after the movie, so it is destroyed first and movie_ stays valid
    // for as long as the observers are registered.
    ~Recorder() {
        NotificationCenter::defaultCenter().removeObserver(end_);
        NotificationCenter::defaultCenter().removeObserver(rate_);
    }
    // Counts events since construction, not since the last call, so those that arrived earlier
    // satisfy it at once. Gives false after ten seconds.
    bool waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return events_.size() >= count; });
    }
    // Returns a copy made under the lock, because notifications may still arrive on another thread
    // while the test compares.
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }

private:
    // Both vectors grow under one lock, so threads_[i] is always the thread that delivered
    // events_[i].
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

TEST(AudioFileDecoder, RefusesWhatIsNoAudio) {
    EXPECT_EQ(AudioFileDecoder::open(tempPath("missing.wav")), nullptr);
    const std::string text = tempPath("text.wav");
    std::FILE* f = std::fopen(text.c_str(), "w");
    // This file exists and can be read, so it is refused for its content, unlike the missing one
    // above.
    std::fputs("not a sound", f);
    std::fclose(f);
    EXPECT_EQ(AudioFileDecoder::open(text), nullptr);
}

TEST(AudioFileDecoder, SeeksToTheExactFrame) {
    const std::string path = tempPath("tone.wav");
    const auto samples = writeTestTone(path, 8000, 12000);
    auto decoder = AudioFileDecoder::open(path);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->sampleRate(), 8000);
    EXPECT_EQ(decoder->channels(), 1);
    EXPECT_EQ(decoder->durationFrames(), 12000);
    ASSERT_TRUE(decoder->setOutputFormat(8000, 1));
    // Covers a seek into the middle, one back to the start and one to the last frame, which must
    // yield 6999, 12000 and 1 frames.
    for (int64_t start : {int64_t(5001), int64_t(0), int64_t(11999)}) {
        ASSERT_TRUE(decoder->seek(start));
        std::vector<float> out(20000);
        long total = 0, got;
        while ((got = decoder->read(out.data() + total, 333)) > 0) total += got;
        ASSERT_EQ(total, 12000 - start);
        // Exact equality is fair here: a 16-bit sample divided by a power of two has an exact
        // float value.
        for (long i = 0; i < total; ++i) ASSERT_EQ(out[size_t(i)], samples[size_t(start + i)] / 32768.0f) << i;
    }
}

TEST(AudioFileDecoder, ResamplesToTheOutputFormat) {
    const std::string path = tempPath("resampled.wav");
    writeTestTone(path, 8000, 8000);
    auto decoder = AudioFileDecoder::open(path);
    ASSERT_TRUE(decoder->setOutputFormat(48000, 2));
    // Room for 60000 interleaved stereo frames. read counts frames, not floats, hence the doubled
    // offset in the loop.
    std::vector<float> out(2 * 60000);
    long total = 0, got;
    while ((got = decoder->read(out.data() + 2 * total, 4096)) > 0) total += got;
    // One second of sound becomes about 48000 frames; the resampler may be off by 48, a thousandth
    // of that.
    EXPECT_NEAR(total, 48000, 48);
    EXPECT_EQ(out[2000], out[2001]);  // both channels carry the mono track
}

TEST(PlaybackMovie, TimesAndAttributes) {
    const std::string path = tempPath("times.wav");
    writeTestTone(path, 8000, 20000);
    auto movie = PlaybackMovie::open(path);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->duration().timeValue, 20000);
    EXPECT_EQ(movie->duration().timeScale, 8000);
    EXPECT_EQ(movie->currentTime().timeValue, 0);
    movie->setCurrentTime({3, 2, 0});  // a second and a half
    EXPECT_EQ(movie->currentTime().timeValue, 12000);
    movie->setCurrentTime({-5, 1, 0});
    EXPECT_EQ(movie->currentTime().timeValue, 0);
    // Converting this many seconds to the movie's scale of 8000 would overflow 64 bits, yet the
    // result must still be clamped to the duration.
    movie->setCurrentTime({INT64_MAX, 1, 0});
    EXPECT_EQ(movie->currentTime().timeValue, 20000);
    EXPECT_EQ(movie->rate(), 0.0f);
    EXPECT_EQ(movie->attribute(QTMovieLoopsAttribute), 0);
    movie->setAttribute(1, QTMovieLoopsAttribute);
    EXPECT_EQ(movie->attribute(QTMovieLoopsAttribute), 1);
    // The load state cannot be changed from outside: the write is ignored and the attribute still
    // reads as complete.
    movie->setAttribute(0, QTMovieLoadStateAttribute);
    EXPECT_EQ(movie->attribute(QTMovieLoadStateAttribute), QTMovieLoadStateComplete);
    EXPECT_EQ(PlaybackMovie::open(tempPath("none.wav")), nullptr);
}

TEST(PlaybackMovie, PlaysToItsEndAndPostsOnItsOwnThread) {
    const std::string path = tempPath("end.wav");
    // 2400 frames at 8000 a second last 0.3 seconds, which keeps the wait short.
    writeTestTone(path, 8000, 2400);
    auto movie = PlaybackMovie::open(path);
    Recorder recorder(movie.get());
    movie->play();
    ASSERT_TRUE(recorder.waitFor(3));
    // The order matters to observers: by the time the end is posted, the rate has already dropped
    // to 0.
    EXPECT_EQ(recorder.events(), (std::vector<std::string>{"rate 1", "rate 0", "end"}));
    const auto threads = recorder.threads();
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_EQ(threads[0], threads[2]);
    EXPECT_EQ(movie->rate(), 0.0f);
    // The movie rests at its end and does not rewind by itself.
    EXPECT_EQ(movie->currentTime().timeValue, 2400);
}

TEST(PlaybackMovie, LoopsPostAnEndAtEachWrapAndKeepPlaying) {
    const std::string path = tempPath("loop.wav");
    writeTestTone(path, 8000, 1600);
    auto movie = PlaybackMovie::open(path);
    movie->setAttribute(1, QTMovieLoopsAttribute);
    Recorder recorder(movie.get());
    movie->play();
    ASSERT_TRUE(recorder.waitFor(3));
    // A wrap posts an end but no rate change, since playback never pauses between rounds.
    EXPECT_EQ(recorder.events(), (std::vector<std::string>{"rate 1", "end", "end"}));
    EXPECT_EQ(movie->rate(), 1.0f);
    movie->stop();
    ASSERT_TRUE(recorder.waitFor(4));
    EXPECT_EQ(recorder.events().back(), "rate 0");
}
