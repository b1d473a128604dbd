// What passes between the three jobs of a playback movie, and nothing else:
// the control side hands the decoder its seeks; the decoder hands the
// renderer frames and markers (where a seek's stretch begins, where the
// track wraps or ends); the renderer hands back the position it plays and
// the ends it played to. Each job keeps the rest of its state to itself, and
// the decoder and the renderer each reach only their own side of it
// (DecoderSide, RendererSide).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/playback/SampleRing.h"
#include "platform/threads/WakeSignal.h"

namespace platform {

// The latest seek, from the control side to the decoder (and, its serial
// alone, to the renderer, which plays the old stretch on until the new one's
// frames are there).
class SeekMailbox {
public:
    struct Request {
        uint32_t serial = 1;
        int64_t frame = 0;
    };
    void post(const Request& request) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            request_ = request;
        }
        serial_.store(request.serial, std::memory_order_release);
    }
    Request latest() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return request_;
    }
    // Never blocks: for the render callback.
    uint32_t latestSerial() const { return serial_.load(std::memory_order_acquire); }

private:
    mutable std::mutex mutex_;  // the control side's and the decoder's: RendererSide has no way to it
    Request request_;
    std::atomic<uint32_t> serial_{1};
};

// Calls whatever runs the decoder to its work. Never blocks and takes no
// lock, so that the renderer may ring it.
class DecoderBell {
public:
    // The signal that whatever runs the decoder waits on; set before the
    // first ring and kept for as long as anything may ring.
    void connect(WakeSignal* signal) { signal_.store(signal, std::memory_order_release); }
    void ring() {
        due_.store(true, std::memory_order_seq_cst);
        if (WakeSignal* signal = signal_.load(std::memory_order_acquire)) signal->post();
    }
    // The renderer's: rings only a decoder that said it has nothing to do,
    // so that a busy one is not woken for every buffer.
    void ringIfIdle() {
        if (idle_.exchange(false, std::memory_order_seq_cst)) ring();
    }
    // The decoder's side: whether it was rung since it last asked.
    bool answer() { return due_.exchange(false, std::memory_order_seq_cst); }
    void restIdle() { idle_.store(true, std::memory_order_seq_cst); }

private:
    std::atomic<bool> due_{false};
    std::atomic<bool> idle_{false};
    std::atomic<WakeSignal*> signal_{nullptr};
};

// The position the device's thread last reported, written by that thread
// alone and read by any other without a lock (a sequence lock).
struct ReportedPosition {
    uint32_t seekSerial = 0;
    int64_t bufferStart = 0;  // track frame of the first frame of the last buffer
    int64_t bufferEnd = 0;    // and of the frame after its last
    int64_t handedAt = 0;     // when the buffer went to the device, CLOCK_MONOTONIC ns
};

class PositionBoard {
public:
    void publish(const ReportedPosition& p) {
        const uint32_t s = sequence_.load(std::memory_order_relaxed);
        sequence_.store(s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        serial_.store(p.seekSerial, std::memory_order_relaxed);
        start_.store(p.bufferStart, std::memory_order_relaxed);
        end_.store(p.bufferEnd, std::memory_order_relaxed);
        at_.store(p.handedAt, std::memory_order_relaxed);
        sequence_.store(s + 2, std::memory_order_release);
    }

    ReportedPosition read() const {
        for (;;) {
            const uint32_t before = sequence_.load(std::memory_order_acquire);
            ReportedPosition p;
            p.seekSerial = serial_.load(std::memory_order_relaxed);
            p.bufferStart = start_.load(std::memory_order_relaxed);
            p.bufferEnd = end_.load(std::memory_order_relaxed);
            p.handedAt = at_.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if ((before & 1) == 0 && before == sequence_.load(std::memory_order_relaxed)) return p;
        }
    }

private:
    std::atomic<uint32_t> sequence_{0};
    std::atomic<uint32_t> serial_{0};
    std::atomic<int64_t> start_{0};
    std::atomic<int64_t> end_{0};
    std::atomic<int64_t> at_{0};
};

// Ends the renderer played to, counted, for the notification thread.
struct EndBoard {
    std::atomic<uint32_t> wraps{0};
    std::atomic<uint32_t> wrapSerial{0};  // the seek whose stretch wrapped last
    std::atomic<uint32_t> ends{0};
    std::atomic<uint32_t> endSerial{0};
    std::atomic<bool> endEmpty{false};    // the last end came with nothing played
};

struct PlaybackHandover {
    SeekMailbox seeks;
    SampleRing ring;
    MarkerQueue markers;
    PositionBoard position;
    EndBoard ends;
    std::atomic<float> volume{1.0f};
    std::atomic<bool> loops{false};
    DecoderBell decoderBell;
};

// The decoder's side of the handover: the latest seek, and the producing
// ends of the ring and the markers.
class DecoderSide {
public:
    explicit DecoderSide(PlaybackHandover& handover) : h_(handover) {}

    SeekMailbox::Request latestSeek() const { return h_.seeks.latest(); }
    bool loops() const { return h_.loops.load(std::memory_order_relaxed); }

    size_t capacity() const { return h_.ring.capacity(); }
    uint64_t writePosition() const { return h_.ring.writePosition(); }
    size_t freeFrames() const { return h_.ring.freeFrames(); }
    float* writeRegion(size_t* frames) { return h_.ring.writeRegion(frames); }
    void commit(size_t frames) { h_.ring.commit(frames); }
    bool pushMarker(const RingMarker& marker) { return h_.markers.push(marker); }

private:
    PlaybackHandover& h_;
};

// The renderer's side, which the sound callback runs: only what takes no
// lock, allocates nothing and never waits.
class RendererSide {
public:
    explicit RendererSide(PlaybackHandover& handover) : h_(handover) {}

    uint32_t latestSeekSerial() const { return h_.seeks.latestSerial(); }
    float volume() const { return h_.volume.load(std::memory_order_relaxed); }

    size_t capacity() const { return h_.ring.capacity(); }
    uint64_t publishedWritePosition() const { return h_.ring.publishedWritePosition(); }
    uint64_t readPosition() const { return h_.ring.readPosition(); }
    void skipTo(uint64_t position) { h_.ring.skipTo(position); }
    void readScaled(float* out, size_t frames, float gain) { h_.ring.readScaled(out, frames, gain); }
    bool peekMarker(RingMarker* marker) const { return h_.markers.peek(marker); }
    bool peekMarkerAt(size_t index, RingMarker* marker) const { return h_.markers.peekAt(index, marker); }
    void popMarker() { h_.markers.pop(); }

    void publishPosition(const ReportedPosition& position) { h_.position.publish(position); }
    EndBoard& ends() { return h_.ends; }
    void ringDecoderIfIdle() { h_.decoderBell.ringIfIdle(); }

private:
    PlaybackHandover& h_;
};

}  // namespace platform
