// The audio device's callback. It only copies frames from the ring and keeps
// count: no lock, no allocation, no waiting; other threads learn what it did
// through atomics and non-blocking wake-ups.
#include <time.h>

#include <cstring>

#include "platform/notifications/NotificationQueue.h"
#include "platform/playback/PlaybackEngine.h"

namespace platform {
namespace {

// Whether serial `a` is later than `b`, allowing for wrap-around.
bool isLater(uint32_t a, uint32_t b) { return int32_t(a - b) > 0; }

void beginStretch(PlaybackEngine& e, const RingMarker& marker) {
    auto& r = e.renderState;
    const uint32_t wrapsToSignal = r.unsignalledWraps;
    const uint32_t wrapSerial = r.wrapSerial;
    r = PlaybackEngine::RenderState();
    r.unsignalledWraps = wrapsToSignal;
    r.wrapSerial = wrapSerial;
    r.seekSerial = marker.seekSerial;
    r.stretchFrame = marker.trackFrame;
}

// Drops, while nothing plays, the frames and markers that stand before the
// first stretch answering seek `wanted`: no one would read them, and the
// decoder needs their room for that stretch.
void dropObsolete(PlaybackEngine& e, uint32_t wanted) {
    // Read before the markers: every marker after this was written after it.
    const uint64_t written = e.ring.publishedWritePosition();
    RingMarker marker;
    while (e.markers.peek(&marker)) {
        const bool answers = marker.kind == RingMarker::StretchStart &&
                             (marker.seekSerial == wanted || isLater(marker.seekSerial, wanted));
        if (answers) {
            if (marker.position <= written) e.ring.skipTo(marker.position);
            return;
        }
        e.markers.pop();
    }
    e.ring.skipTo(written);
}

// Looks for where the frames answering seek `wanted` (or a later one) begin
// and goes there, dropping what comes before, once the decoder has a
// buffer's worth of them (or all there are). Until then the stretch that
// plays goes on, so that a seek leaves no gap.
bool adoptStretch(PlaybackEngine& e, uint32_t wanted, int frames) {
    const auto& r = e.renderState;
    if (r.seekSerial == 0 || r.ended) dropObsolete(e, wanted);
    RingMarker marker;
    for (size_t i = 0; e.markers.peekAt(i, &marker); ++i) {
        if (marker.kind != RingMarker::StretchStart) continue;
        if (marker.seekSerial != wanted && !isLater(marker.seekSerial, wanted)) continue;
        RingMarker next;
        const bool complete = e.markers.peekAt(i + 1, &next);
        // Read after the marker: the frames it counts were written after it.
        const uint64_t written = e.ring.publishedWritePosition();
        if (!complete && (written < marker.position || written - marker.position < uint64_t(frames)))
            return false;
        for (size_t n = 0; n <= i; ++n) e.markers.pop();
        e.ring.skipTo(marker.position);
        beginStretch(e, marker);
        return true;
    }
    return false;
}

}  // namespace

void PlaybackEngine::render(void* engine, float* samples, int frames) {
    auto& e = *static_cast<PlaybackEngine*>(engine);
    auto& r = e.renderState;
    const size_t channels = size_t(e.deviceChannels);
    bool wakePlayer = false;
    bool markersTaken = false;

    // What the previous buffer finished has now been played.
    if (r.unsignalledWraps > 0) {
        e.wrapSerial.store(r.wrapSerial, std::memory_order_relaxed);
        e.wraps.fetch_add(r.unsignalledWraps, std::memory_order_release);
        r.unsignalledWraps = 0;
        wakePlayer = true;
    }
    if (r.unsignalledEnd) {
        e.endSerial.store(r.seekSerial, std::memory_order_relaxed);
        e.ends.fetch_add(1, std::memory_order_release);
        r.unsignalledEnd = false;
        wakePlayer = true;
    }

    int done = 0;
    const uint32_t wanted = e.requestedSerial.load(std::memory_order_acquire);
    const bool current = wanted == r.seekSerial || adoptStretch(e, wanted, frames);
    // Until the latest seek's frames come, the previous stretch goes on.
    const bool goingOn = current || r.seekSerial != 0;
    if (goingOn && !r.ended) {
        int64_t start = e.trackFrameOf(r.stretchFrame, r.playedInStretch);
        const float gain = e.volume.load(std::memory_order_relaxed);
        while (done < frames) {
            const uint64_t written = e.ring.publishedWritePosition();
            const uint64_t read = e.ring.readPosition();
            uint64_t limit = std::min<uint64_t>(uint64_t(frames - done), written - read);
            RingMarker marker;
            if (e.markers.peek(&marker)) {
                const uint64_t toMarker = marker.position - read;
                if (toMarker == 0) {
                    if (marker.seekSerial != r.seekSerial) {
                        // A later seek begins here: straight on with it.
                        if (marker.kind != RingMarker::StretchStart) break;
                        e.markers.pop();
                        markersTaken = true;
                        beginStretch(e, marker);
                        start = e.trackFrameOf(r.stretchFrame, -int64_t(done));
                        continue;
                    }
                    e.markers.pop();
                    markersTaken = true;
                    if (marker.kind == RingMarker::StretchStart) {
                        r.stretchFrame = marker.trackFrame;
                        r.playedInStretch = 0;
                    } else if (marker.kind == RingMarker::TrackEnd && e.loops.load(std::memory_order_relaxed)) {
                        r.stretchFrame = 0;
                        r.playedInStretch = 0;
                        ++r.unsignalledWraps;
                        r.wrapSerial = r.seekSerial;
                    } else {
                        r.ended = true;
                        r.unsignalledEnd = true;
                        break;
                    }
                    continue;
                }
                limit = std::min(limit, toMarker);
            }
            if (limit == 0) break;  // the decoder is behind
            e.ring.readScaled(samples + size_t(done) * channels, size_t(limit), gain);
            done += int(limit);
            r.playedInStretch += int64_t(limit);
        }
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        e.position.publish({r.seekSerial, start, e.trackFrameOf(r.stretchFrame, r.playedInStretch),
                            int64_t(now.tv_sec) * 1000000000 + now.tv_nsec});
    }
    if (done < frames)
        std::memset(samples + size_t(done) * channels, 0, size_t(frames - done) * channels * sizeof(float));

    if (wakePlayer) NotificationQueue::defaultQueue().wake();
    const bool roomToFill =
        e.ring.publishedWritePosition() - e.ring.readPosition() <= e.ring.capacity() / 2;
    if ((roomToFill || markersTaken || !current) && e.decoderIdle.exchange(false, std::memory_order_acq_rel))
        e.decoderWake.post();
}

}  // namespace platform
