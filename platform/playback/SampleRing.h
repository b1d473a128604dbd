// Single-producer, single-consumer queues between the decoder and the
// audio device's thread, free of locks: the decoded frames, and the
// markers that say where in them a new stretch of the track begins or the
// track ends. Positions count frames since the ring was made and never wrap.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstring>

namespace platform {

// The frames are a mapping of the ring's own, not the process's heap: they
// go back to the system whole when the ring goes, whatever the heap holds
// around them.
class SampleRing {
public:
    SampleRing() = default;
    ~SampleRing() { release(); }
    SampleRing(const SampleRing&) = delete;
    SampleRing& operator=(const SampleRing&) = delete;

    // `capacity` frames, a power of two; false when there is no memory.
    bool allocate(size_t capacity, int channels) {
        assert(capacity > 0 && (capacity & (capacity - 1)) == 0);
        assert(channels > 0);
        release();
        const size_t bytes = capacity * size_t(channels) * sizeof(float);
        void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return false;
        samples_ = static_cast<float*>(mapped);
        bytes_ = bytes;
        capacity_ = capacity;
        channels_ = size_t(channels);
        return true;
    }
    size_t capacity() const { return capacity_; }

    // Producer side.
    uint64_t writePosition() const { return write_.load(std::memory_order_relaxed); }
    size_t freeFrames() const {
        return capacity_ - size_t(write_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire));
    }
    // Where the next frames go and how many fit there without wrapping.
    float* writeRegion(size_t* frames) {
        const uint64_t w = write_.load(std::memory_order_relaxed);
        const size_t offset = size_t(w & (capacity_ - 1));
        *frames = std::min(freeFrames(), capacity_ - offset);
        return samples_ + offset * channels_;
    }
    void commit(size_t frames) {
        assert(frames <= freeFrames());
        write_.store(write_.load(std::memory_order_relaxed) + frames, std::memory_order_release);
    }

    // Consumer side.
    uint64_t publishedWritePosition() const { return write_.load(std::memory_order_acquire); }
    uint64_t readPosition() const { return read_.load(std::memory_order_relaxed); }
    void skipTo(uint64_t position) { read_.store(position, std::memory_order_release); }
    // Copies `frames` frames, which must be available, scaled by `gain`.
    void readScaled(float* out, size_t frames, float gain) {
        uint64_t r = read_.load(std::memory_order_relaxed);
        assert(frames <= write_.load(std::memory_order_acquire) - r);
        size_t left = frames;
        while (left > 0) {
            const size_t offset = size_t(r & (capacity_ - 1));
            const size_t run = std::min(left, capacity_ - offset);
            const float* from = samples_ + offset * channels_;
            const size_t count = run * channels_;
            if (gain == 1.0f) {
                std::memcpy(out, from, count * sizeof(float));
            } else {
                for (size_t i = 0; i < count; ++i) out[i] = from[i] * gain;
            }
            out += count;
            r += run;
            left -= run;
        }
        read_.store(r, std::memory_order_release);
    }

private:
    void release() {
        if (samples_) munmap(samples_, bytes_);
        samples_ = nullptr;
        bytes_ = capacity_ = 0;
    }

    float* samples_ = nullptr;  // zeroed when mapped
    size_t bytes_ = 0;
    size_t capacity_ = 0;
    size_t channels_ = 1;
    std::atomic<uint64_t> write_{0};
    std::atomic<uint64_t> read_{0};
};

struct RingMarker {
    enum Kind : uint8_t {
        StretchStart,  // frames from here are the track from `trackFrame` on
        Wrap,          // the track ended just before here and starts again here
        End,           // the track ended just before here, or cannot be read from here
    };
    uint64_t position = 0;
    Kind kind = StretchStart;
    uint32_t seekSerial = 0;  // the seek that the frames after it answer
    int64_t trackFrame = 0;
};

class MarkerQueue {
public:
    static constexpr size_t kCapacity = 64;

    // Producer side: false when full.
    bool push(const RingMarker& marker) {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == kCapacity) return false;
        slots_[tail % kCapacity] = marker;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Consumer side.
    bool peek(RingMarker* marker) const {
        const size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return false;
        *marker = slots_[head % kCapacity];
        return true;
    }
    // The marker `index` places after the head, if there is one.
    bool peekAt(size_t index, RingMarker* marker) const {
        const size_t head = head_.load(std::memory_order_relaxed);
        if (index >= tail_.load(std::memory_order_acquire) - head) return false;
        *marker = slots_[(head + index) % kCapacity];
        return true;
    }
    void pop() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

private:
    RingMarker slots_[kCapacity];
    std::atomic<size_t> head_{0};
    std::atomic<size_t> tail_{0};
};

}  // namespace platform
