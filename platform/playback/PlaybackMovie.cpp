#include "platform/playback/PlaybackMovie.h"

#include <malloc.h>

#include <cstdlib>
#include <mutex>

#include "platform/notifications/NotificationQueue.h"
#include "platform/playback/DeviceOutlet.h"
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

constexpr long kIdleWakeMilliseconds = 200;

// Calls into glibc's heaps go one at a time: where another allocator serves
// malloc (a sanitizer's, or one the host preloads), the first such call is
// what sets glibc's heaps up, and a call that started meanwhile would walk
// them half set up.
std::mutex& glibcHeapCalls() {
    static std::mutex calls;
    return calls;
}

// Each decoding thread would get a heap of its own (up to eight a core), and
// glibc keeps what lies at the top of such a heap once its threads have
// ended, which malloc_trim does not give back: 200 players left 80 to 160
// MiB behind. Eight heaps shared by every thread, trimmed as each movie goes,
// give it back. A limit the process was given stands, and so does the one
// glibc fixes for itself once a process has more than eight heaps.
void shareThreadHeaps() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (std::getenv("MALLOC_ARENA_MAX") == nullptr && std::getenv("GLIBC_TUNABLES") == nullptr) {
            std::lock_guard<std::mutex> lock(glibcHeapCalls());
            mallopt(M_ARENA_MAX, 8);
        }
    });
}

// Gives what the decoder freed back to the system.
void giveFreedMemoryBack() {
    std::lock_guard<std::mutex> lock(glibcHeapCalls());
    malloc_trim(0);
}

}  // namespace

std::unique_ptr<PlaybackMovie> PlaybackMovie::open(const std::string& path) {
    auto decoder = AudioDecoder::open(path, AudioDecoder::kBestAudioTrack);
    if (!decoder) return nullptr;
    std::unique_ptr<PlaybackMovie> movie(new PlaybackMovie);
    auto outlet = std::make_unique<DeviceOutlet>(movie.get());
    DeviceOutlet* device = outlet.get();
    auto engine = std::make_shared<PlaybackEngine>(movie.get(), std::move(decoder), std::move(outlet));
    if (!device->open(&PlaybackEngine::render, engine.get())) return nullptr;
    const AudioOutput& output = device->output();
    if (!engine->setDeviceFormat(output.sampleRate(), output.channels(), output.bufferFrames())) return nullptr;
    movie->engine_ = std::move(engine);
    movie->device_ = device;
    return movie;
}

bool PlaybackMovie::isPlayable(const std::string& path) {
    return AudioDecoder::open(path, AudioDecoder::kBestAudioTrack) != nullptr;
}

void PlaybackMovie::start() {
    std::call_once(started_, [this] {
        shareThreadHeaps();
        endSource_ = NotificationQueue::defaultQueue().addSource([this] { engine_->pollEnds(); });
        decoderThread_ = std::thread([this] { decodeLoop(); });
    });
}

void PlaybackMovie::decodeLoop() {
    PlaybackEngine& engine = *engine_;
    while (!stopping_.load())
        if (!engine.decodeStep()) engine.waitForDecoderWork(kIdleWakeMilliseconds);
}

PlaybackMovie::~PlaybackMovie() {
    if (!engine_) return;
    engine_->close();
    NotificationQueue& queue = NotificationQueue::defaultQueue();
    if (endSource_ != 0) queue.removeSource(endSource_);
    queue.dequeueNotificationsMatching(this);
    device_->closeOutput();
    stopping_.store(true);
    engine_->wakeDecoder();
    if (decoderThread_.joinable()) decoderThread_.join();
    engine_.reset();
    // What the decoder freed stays with the heaps it came from unless given
    // back.
    giveFreedMemoryBack();
}

bool PlaybackMovie::playsToNoDevice() const { return device_->output().toNoDevice(); }

void PlaybackMovie::play() {
    start();
    engine_->play();
}

void PlaybackMovie::stop() { engine_->stop(); }

float PlaybackMovie::rate() const { return engine_->rate(); }

float PlaybackMovie::volume() const { return engine_->volume(); }

void PlaybackMovie::setVolume(float volume) { engine_->setVolume(volume); }

MovieTime PlaybackMovie::currentTime() const { return engine_->currentTime(); }

void PlaybackMovie::setCurrentTime(const MovieTime& time) {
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
    if (key == QTMovieLoopsAttribute) engine_->setLoops(value != 0);
}

long PlaybackMovie::attribute(const std::string& key) const {
    if (key == QTMovieLoopsAttribute) return engine_->loops() ? 1 : 0;
    if (key == QTMovieLoadStateAttribute) return QTMovieLoadStateComplete;
    return 0;
}

}  // namespace platform
