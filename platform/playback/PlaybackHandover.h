// What passes between the three jobs of a playback movie, and nothing else:
// the control side hands the decoder its seeks; the decoder hands the
// renderer frames and markers (where a seek's stretch begins, where the
// track wraps or ends); the renderer hands back the position it plays and
// the ends it played to. Each job keeps the rest of its state to itself.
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
    mutable std::mutex mutex_;  // the control side's and the decoder's, never the renderer's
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

}  // namespace platform
