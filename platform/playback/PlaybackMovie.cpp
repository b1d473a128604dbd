/*
 * Builds a movie from a file's decoder, a device outlet and an engine, and passes its calls to
 * that engine, with times turned into track frames. open() returns null if any of these parts
 * fails. The first play() adds the source that polls for ends and the decoding job; the destructor
 * takes them away again before it lets the engine go.
 */
#include "platform/playback/PlaybackMovie.h"

#include <mutex>

#include "platform/notifications/NotificationQueue.h"
#include "platform/playback/DeviceOutlet.h"
#include "platform/playback/PlaybackEngine.h"

namespace platform {

const char* const QTMovieLoadStateAttribute = "QTMovieLoadStateAttribute";
const char* const QTMovieLoopsAttribute = "QTMovieLoopsAttribute";

namespace {

// The frame a seek goes to: within 0 and the end; no number goes to 0.
int64_t frameWithin(double frame, int64_t durationFrames) {
    // Written as a negation so that NaN, which fails every comparison, also lands here and never
    // reaches the cast below.
    if (!(frame > 0.0)) return 0;
    if (durationFrames > 0 && frame >= double(durationFrames)) return durationFrames;
    // Reached when the duration is not positive and so sets no bound; casting a double beyond the
    // int64_t range is undefined.
    if (frame >= 9.2e18) return INT64_MAX;
    return int64_t(frame);
}

// Opened on a decoding thread, where it will decode and close.
std::unique_ptr<AudioDecoder> openDecoder(const std::string& path) {
    std::unique_ptr<AudioDecoder> decoder;
    DecodingThreads::Run([&] { decoder = AudioDecoder::open(path, AudioDecoder::kBestAudioTrack); });
    return decoder;
}

}  // namespace

std::unique_ptr<PlaybackMovie> PlaybackMovie::open(const std::string& path) {
    auto decoder = openDecoder(path);
    if (!decoder) return nullptr;
    std::unique_ptr<PlaybackMovie> movie(new PlaybackMovie);
    auto outlet = DeviceOutlet::open(movie.get());
    if (!outlet) return nullptr;
    const AudioOutput& output = outlet->output();
    // Read now, since the outlet moves into the engine below.
    const int sampleRate = output.sampleRate(), channels = output.channels(), bufferFrames = output.bufferFrames();
    movie->toNoDevice_ = output.toNoDevice();
    // The engine alone holds the outlet from here on.
    auto engine = std::make_shared<PlaybackEngine>(movie.get(), std::move(decoder), std::move(outlet));
    if (!engine->setDeviceFormat(sampleRate, channels, bufferFrames)) return nullptr;
    // Set last: a movie given up earlier has no engine, and its destructor returns at once.
    movie->engine_ = std::move(engine);
    return movie;
}

bool PlaybackMovie::isPlayable(const std::string& path) {
    bool playable = false;
    // The decoder is a temporary of this lambda, so it also closes on the decoding thread.
    DecodingThreads::Run([&] { playable = AudioDecoder::open(path, AudioDecoder::kBestAudioTrack) != nullptr; });
    return playable;
}

void PlaybackMovie::start() {
    // However many threads call play(), the source and the job are made once; a movie that never
    // plays has neither.
    std::call_once(started_, [this] {
        endSource_ = NotificationQueue::defaultQueue().addSource([this] { engine_->pollEnds(); });
        decoding_ = engine_->startDecoding();
    });
}

PlaybackMovie::~PlaybackMovie() {
    if (!engine_) return;
    // Stopped first, so that nothing below runs anything of it; what polls
    // and decodes for it then lets go of it, and it goes on a decoding
    // thread, where its decoder opened.
    engine_->close();
    NotificationQueue& queue = NotificationQueue::defaultQueue();
    if (endSource_ != 0) queue.removeSource(endSource_);
    queue.dequeueNotificationsMatching(this);
    // Waits for a running step to finish; the step uses the engine through a bare pointer, so this
    // must come before the reset below.
    decoding_.reset();
    DecodingThreads::Run([this] { engine_.reset(); });
}

bool PlaybackMovie::playsToNoDevice() const { return toNoDevice_; }

void PlaybackMovie::play() {
    // Comes first, so that frames are being decoded and ends polled by the time the output
    // resumes.
    start();
    engine_->play();
}

void PlaybackMovie::stop() { engine_->stop(); }

float PlaybackMovie::rate() const { return engine_->rate(); }

float PlaybackMovie::volume() const { return engine_->volume(); }

void PlaybackMovie::setVolume(float volume) { engine_->setVolume(volume); }

MovieTime PlaybackMovie::currentTime() const { return engine_->currentTime(); }

void PlaybackMovie::setCurrentTime(const MovieTime& time) {
    // A value of 1500 at scale 600 is 2.5 seconds, frame 110250 at 44100 Hz. The product is taken
    // in double, where it cannot overflow as integers could; a scale of zero or less goes to the
    // start.
    const double frame = time.timeScale > 0
                             ? double(time.timeValue) * double(engine_->trackRate()) / double(time.timeScale)
                             : 0.0;
    engine_->seek(frameWithin(frame, engine_->durationFrames()));
}

void PlaybackMovie::setCurrentSeconds(double seconds) {
    engine_->seek(frameWithin(seconds * double(engine_->trackRate()), engine_->durationFrames()));
}

MovieTime PlaybackMovie::duration() const {
    return MovieTime{engine_->durationFrames(), engine_->trackRate()};
}

void PlaybackMovie::setAttribute(long value, const std::string& key) {
    // Other keys are ignored.
    if (key == QTMovieLoopsAttribute) engine_->setLoops(value != 0);
}

long PlaybackMovie::attribute(const std::string& key) const {
    if (key == QTMovieLoopsAttribute) return engine_->loops() ? 1 : 0;
    if (key == QTMovieLoadStateAttribute) return QTMovieLoadStateComplete;
    return 0;
}

}  // namespace platform
