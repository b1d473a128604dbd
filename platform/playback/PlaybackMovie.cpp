#include "platform/playback/PlaybackMovie.h"

#include <malloc.h>
#include <time.h>

#include <algorithm>

#include "platform/playback/PlaybackEngine.h"

namespace platform {

const char* const QTMovieDidEndNotification = "QTMovieDidEndNotification";
const char* const QTMovieRateDidChangeNotification = "QTMovieRateDidChangeNotification";
const char* const QTMovieLoadStateAttribute = "QTMovieLoadStateAttribute";
const char* const QTMovieLoopsAttribute = "QTMovieLoopsAttribute";

namespace {

// The frame a seek goes to: within 0 and the end; no number goes to 0.
int64_t frameWithin(double frame, int64_t durationFrames) {
    if (!(frame > 0.0)) return 0;
    if (durationFrames > 0 && frame >= double(durationFrames)) return durationFrames;
    if (frame >= 9.2e18) return INT64_MAX;
    return int64_t(frame);
}

// Where the device has got to in the buffer it plays now, counting on it to
// play in real time.
int64_t playingFrame(const ReportedPosition& reported, int64_t trackRate) {
    const int64_t length = reported.bufferEnd - reported.bufferStart;
    if (length <= 0) return reported.bufferStart;  // a wrap or an end inside the buffer
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t elapsed = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec - reported.handedAt;
    const int64_t played = elapsed <= 0 ? 0 : int64_t(__int128(elapsed) * trackRate / 1000000000);
    return reported.bufferStart + std::min(played, length);
}

}  // namespace

std::unique_ptr<PlaybackMovie> PlaybackMovie::open(const std::string& path) {
    auto decoder = AudioDecoder::open(path, AudioDecoder::kBestAudioTrack);
    if (!decoder) return nullptr;
    std::unique_ptr<PlaybackMovie> movie(new PlaybackMovie);
    auto engine = std::make_shared<PlaybackEngine>();
    engine->owner = movie.get();
    engine->trackRate = decoder->trackSampleRate();
    engine->trackChannels = decoder->trackChannels();
    engine->durationFrames = decoder->durationFrames();
    engine->decoder = std::move(decoder);
    if (!engine->openOutput()) return nullptr;
    movie->engine_ = std::move(engine);
    return movie;
}

bool PlaybackMovie::isPlayable(const std::string& path) {
    return AudioDecoder::open(path, AudioDecoder::kBestAudioTrack) != nullptr;
}

PlaybackMovie::~PlaybackMovie() {
    if (!engine_) return;
    engine_->shutDown();
    engine_.reset();
    // What the decoder freed stays with the heaps it came from unless given
    // back.
    malloc_trim(0);
}

bool PlaybackMovie::playsToNoDevice() const { return engine_->output && engine_->output->toNoDevice(); }

void PlaybackMovie::play() {
    PlaybackEngine& e = *engine_;
    bool endAtOnce = false;
    {
        std::lock_guard<std::mutex> lock(e.controlMutex);
        if (e.rate != 0.0f) return;
        e.rate = 1.0f;
        if (e.wrapPausePending) {
            // A wrap's restart: the movie has gone on playing from the wrap.
            e.wrapPausePending = e.wrapRewindSkipped = false;
            e.settledWrap = e.wrapInHandler;
        } else {
            e.start(engine_);
            endAtOnce = e.atEnd;
            if (!endAtOnce) e.output->resume();
        }
    }
    e.rateChanged(1.0f);
    if (endAtOnce) {
        e.endRequested.store(true);
        NotificationQueue::defaultQueue().wake();
    }
}

void PlaybackMovie::stop() {
    PlaybackEngine& e = *engine_;
    bool deferred = false;
    {
        std::lock_guard<std::mutex> lock(e.controlMutex);
        if (e.rate == 0.0f) return;
        e.rate = 0.0f;
        if (const uint32_t wrap = e.wrapBeingHandled()) {
            // Held until the handler has returned, in case it plays again.
            e.wrapInHandler = wrap;
            e.wrapPausePending = deferred = true;
        } else {
            e.output->pause();
        }
    }
    e.rateChanged(0.0f);
    if (deferred) NotificationQueue::defaultQueue().wake();
}

float PlaybackMovie::rate() const {
    std::lock_guard<std::mutex> lock(engine_->controlMutex);
    return engine_->rate;
}

float PlaybackMovie::volume() const { return engine_->volume.load(); }

void PlaybackMovie::setVolume(float volume) { engine_->volume.store(volume); }

PlaybackTime PlaybackMovie::currentTime() const {
    const PlaybackEngine& e = *engine_;
    std::lock_guard<std::mutex> lock(e.controlMutex);
    int64_t frame = e.targetFrame;
    if (e.started) {
        const ReportedPosition reported = e.position.read();
        // Until the device has begun the frames of the latest seek, the
        // position is where that seek goes.
        if (reported.seekSerial == e.requestedSerial.load())
            frame = e.rate != 0.0f ? playingFrame(reported, e.trackRate) : reported.bufferEnd;
    }
    return PlaybackTime{frame, e.trackRate, 0};
}

void PlaybackMovie::setCurrentTime(const PlaybackTime& time) {
    const double frame = time.timeScale > 0
                             ? double(time.timeValue) * double(engine_->trackRate) / double(time.timeScale)
                             : 0.0;
    seekToFrame(frameWithin(frame, engine_->durationFrames));
}

void PlaybackMovie::setCurrentSeconds(double seconds) {
    seekToFrame(frameWithin(seconds * double(engine_->trackRate), engine_->durationFrames));
}

void PlaybackMovie::seekToFrame(int64_t frame) {
    PlaybackEngine& e = *engine_;
    {
        std::lock_guard<std::mutex> lock(e.controlMutex);
        if (e.rewindsToWrap(frame)) {
            e.wrapRewindSkipped = true;
            return;
        }
        // Any other seek comes after the stop that a wrap's handler made.
        e.settleWrapRestart();
        e.requestSeek(frame);
    }
    // The stretch that plays goes on until the new one's frames are there.
    e.decoderWake.post();
}

PlaybackTime PlaybackMovie::duration() const {
    return PlaybackTime{engine_->durationFrames, engine_->trackRate, 0};
}

void PlaybackMovie::setAttribute(long value, const std::string& key) {
    if (key == QTMovieLoopsAttribute) {
        engine_->loops.store(value != 0);
        engine_->decoderWake.post();
    }
}

long PlaybackMovie::attribute(const std::string& key) const {
    if (key == QTMovieLoopsAttribute) return engine_->loops.load() ? 1 : 0;
    if (key == QTMovieLoadStateAttribute) return QTMovieLoadStateComplete;
    return 0;
}

}  // namespace platform
