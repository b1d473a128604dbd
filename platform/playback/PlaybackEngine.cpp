/*
 * Turns control calls into effects on the outlet and the handover: each call takes the control
 * lock, asks the rule what follows, and has apply() carry it out before the lock goes. Ends travel
 * the other way, from render() through the end board to pollEnds(), whose queued tasks hand them
 * to the rule in reach(); an end the rule lets out is posted by postEnd(). setDeviceFormat() has
 * to succeed before the first play, and a shared_ptr must own the engine, since queued tasks refer
 * to it weakly.
 */
#include "platform/playback/PlaybackEngine.h"

#include <algorithm>
#include <cassert>

#include "platform/clock/MonotonicClock.h"

namespace platform {

const char* const QTMovieDidEndNotification = "QTMovieDidEndNotification";
const char* const QTMovieRateDidChangeNotification = "QTMovieRateDidChangeNotification";

namespace {

// Frames the decoder stays ahead of the device: about half a second.
size_t ringCapacityFor(int deviceRate, int bufferFrames) {
    // Doubles until both bounds hold: 48000 Hz with 512-frame buffers needs 24000 and 2048 frames,
    // which gives 32768; 16384-frame buffers need 65536 and get just that.
    size_t capacity = 1024;
    while (capacity < size_t(deviceRate) / 2 || capacity < size_t(bufferFrames) * 4) capacity *= 2;
    return capacity;
}

// Where the device has got to in the buffer it plays now, counting on it to
// play in real time.
int64_t playingFrame(const ReportedPosition& reported, int64_t trackRate) {
    const int64_t length = reported.bufferEnd - reported.bufferStart;
    if (length <= 0) return reported.bufferStart;  // a wrap or an end inside the buffer
    const int64_t elapsed = MonotonicNanoseconds() - reported.handedAt;
    // At 44100 Hz, 10 ms gives 441 frames. The product is taken in 128 bits because at that rate
    // 64 would overflow after some 58 hours without a new report. The cap below keeps a late
    // device from counting past its buffer.
    const int64_t played = elapsed <= 0 ? 0 : int64_t(__int128(elapsed) * trackRate / 1000000000);
    return reported.bufferStart + std::min(played, length);
}

}  // namespace

// Members are initialised in the order the header declares them: the rate and duration must be
// read before the decoder moves into reader_, and handover_ must exist before the two sides that
// refer to it.
PlaybackEngine::PlaybackEngine(const void* owner, std::unique_ptr<AudioDecoder> decoder,
                               std::unique_ptr<PlaybackOutlet> outlet)
    : owner_(owner),
      trackRate_(decoder->trackSampleRate()),
      durationFrames_(decoder->durationFrames()),
      outlet_(std::move(outlet)),
      reader_(std::move(decoder), DecoderSide(handover_)),
      renderer_(RendererSide(handover_), trackRate_) {
    outlet_->attach(&PlaybackEngine::render, this);
}

PlaybackEngine::ControlLock::ControlLock(const PlaybackEngine& engine) : engine_(engine) {
    engine_.controlMutex_.lock();
    engine_.controlOwner_.store(std::this_thread::get_id());
}

PlaybackEngine::ControlLock::~ControlLock() {
    // Cleared while the mutex is still held; after the unlock it could wipe out the id the next
    // owner has just stored.
    engine_.controlOwner_.store(std::thread::id());
    engine_.controlMutex_.unlock();
}

PlaybackRule& PlaybackEngine::rule() {
    assert(controlOwner_.load() == std::this_thread::get_id());
    return rule_;
}

const PlaybackRule& PlaybackEngine::rule() const {
    assert(controlOwner_.load() == std::this_thread::get_id());
    return rule_;
}

void PlaybackEngine::close() {
    // Set before the bell rings, so that a decoder woken by it sees the flag and finds no work.
    closed_.store(true);
    outlet_->close();
    handover_.decoderBell.ring();
}

bool PlaybackEngine::setDeviceFormat(int sampleRate, int channels, int bufferFrames) {
    {
        ControlLock lock(*this);
        assert(rule().rate() == 0.0f);  // before the first play
    }
    // A refused format returns before the renderer or the ring is touched.
    if (!reader_.setFormat(sampleRate, channels)) return false;
    renderer_.setDeviceFormat(sampleRate, channels);
    return handover_.ring.allocate(ringCapacityFor(sampleRate, bufferFrames), channels);
}

bool PlaybackEngine::byHandler() const {
    // Needs the control lock. A call from another thread while the handler runs counts as an
    // ordinary one.
    return rule().handling() && handlerThread_ == std::this_thread::get_id();
}

// With the control lock held, so that the movie's notifications keep the
// order of the steps that raised them.
void PlaybackEngine::apply(const PlaybackRule::Effects& effects) {
    if (effects.pauseOutput) outlet_->pauseOutput();
    if (effects.resumeOutput) outlet_->resumeOutput();
    if (effects.seek) {
        // Posted before the ring, so the step it wakes finds the request. The mailbox holds one
        // request: of several quick seeks the decoder may see just the last.
        handover_.seeks.post({rule().seekSerial(), rule().target()});
        handover_.decoderBell.ring();
    }
    for (int i = 0; i < effects.rateChanges; ++i)
        outlet_->enqueue(Notification{QTMovieRateDidChangeNotification, owner_, double(effects.rates[i])});
    if (effects.end) {
        const EndNote end = effects.endNote;
        // Weak, so a waiting task does not keep the engine alive; once locked, it holds the engine
        // until the task returns, even if the movie goes meanwhile.
        std::weak_ptr<PlaybackEngine> self = weak_from_this();
        outlet_->enqueueTask([self, end] {
            if (auto engine = self.lock()) engine->postEnd(end);
        });
    }
}

void PlaybackEngine::play() {
    ControlLock lock(*this);
    apply(rule().play(byHandler()));
}

void PlaybackEngine::stop() {
    ControlLock lock(*this);
    apply(rule().stop(byHandler()));
}

float PlaybackEngine::rate() const {
    ControlLock lock(*this);
    return rule().rate();
}

void PlaybackEngine::seek(int64_t frame) {
    ControlLock lock(*this);
    apply(rule().seek(frame, byHandler()));
}

void PlaybackEngine::setLoops(bool loops) {
    handover_.loops.store(loops);
    handover_.decoderBell.ring();
}

MovieTime PlaybackEngine::currentTime() const {
    ControlLock lock(*this);
    // The answer while the report still carries an older serial: after seek 3, a report from seek
    // 2 says nothing about the new place.
    int64_t frame = rule().target();
    const ReportedPosition reported = handover_.position.read();
    // Until the renderer has begun the frames of the latest seek, the
    // position is where that seek goes.
    if (reported.seekSerial == rule().seekSerial())
        frame = rule().rate() != 0.0f ? playingFrame(reported, trackRate_) : reported.bufferEnd;
    return MovieTime{frame, trackRate_};
}

std::unique_ptr<DecodingThreads::Job> PlaybackEngine::startDecoding() {
    // The step holds a bare pointer, so the job must be dropped before the engine is destroyed.
    return DecodingThreads::Start([this] { return decodeStep(); }, handover_.decoderBell);
}

void PlaybackEngine::render(void* engine, float* samples, int frames) {
    auto& e = *static_cast<PlaybackEngine*>(engine);
    if (e.renderer_.render(samples, frames)) e.outlet_->wakeNotifications();
}

void PlaybackEngine::pollEnds() {
    const EndBoard& board = handover_.ends;
    std::weak_ptr<PlaybackEngine> self = weak_from_this();
    auto queue = [&](const EndNote& end) {
        outlet_->enqueueTask([self, end] {
            if (auto engine = self.lock()) engine->reach(end);
        });
    };
    const uint32_t wraps = board.wraps.load(std::memory_order_acquire);
    // One task for each wrap: going from 2 seen to 5 queues three, all with the latest serial.
    // Comparing for inequality keeps this right when the counter passes its maximum and returns to
    // 0.
    while (seenWraps_ != wraps) {
        ++seenWraps_;
        queue(EndNote{EndNote::Wrap, board.wrapSerial.load(std::memory_order_relaxed), false});
    }
    const uint32_t ends = board.ends.load(std::memory_order_acquire);
    // Unlike wraps, several ends since the last poll give a single task, with the latest values.
    if (ends != seenEnds_) {
        seenEnds_ = ends;
        queue(EndNote{EndNote::End, board.endSerial.load(std::memory_order_relaxed),
                      board.endEmpty.load(std::memory_order_relaxed)});
    }
}

void PlaybackEngine::reach(const EndNote& end) {
    if (closed_.load()) return;
    ControlLock lock(*this);
    apply(rule().reached(end));
}

// The end notification's handler runs between the two steps, on this
// thread; the rule learns which of the calls it makes are the handler's.
void PlaybackEngine::postEnd(const EndNote& end) {
    if (closed_.load()) return;
    {
        ControlLock lock(*this);
        rule().beginHandling(end);
        handlerThread_ = std::this_thread::get_id();
    }
    // Posted with the control lock released: the handler may call play(), stop() or seek(), which
    // take the same non-recursive mutex and would otherwise deadlock.
    outlet_->post(Notification{QTMovieDidEndNotification, owner_, 0.0});
    // The handler itself may have closed the engine; nothing more is applied then.
    if (closed_.load()) return;
    ControlLock lock(*this);
    handlerThread_ = std::thread::id();
    apply(rule().endHandling());
}

}  // namespace platform
