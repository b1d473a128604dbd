#include "platform/playback/Renderer.h"

#include <algorithm>
#include <cstring>

#include "platform/clock/MonotonicClock.h"

namespace platform {
namespace {

// Whether serial `a` is later than `b`, allowing for wrap-around.
bool isLater(uint32_t a, uint32_t b) { return int32_t(a - b) > 0; }

bool answers(const RingMarker& marker, uint32_t wanted) {
    return marker.kind == RingMarker::StretchStart &&
           (marker.seekSerial == wanted || isLater(marker.seekSerial, wanted));
}

}  // namespace

void Renderer::beginStretch(const RingMarker& marker) {
    seekSerial_ = marker.seekSerial;
    stretchFrame_ = marker.trackFrame;
    playedInStretch_ = 0;
    ended_ = false;
}

// Drops, while nothing plays, the frames and markers that stand before the
// first stretch answering seek `wanted`: no one would read them, and the
// decoder needs their room for that stretch.
void Renderer::dropObsolete(uint32_t wanted) {
    // Read before the markers: every marker after this was written after it.
    const uint64_t written = side_.publishedWritePosition();
    RingMarker marker;
    while (side_.peekMarker(&marker)) {
        if (answers(marker, wanted)) {
            if (marker.position <= written) side_.skipTo(marker.position);
            return;
        }
        side_.popMarker();
    }
    side_.skipTo(written);
}

// Looks for where the frames answering seek `wanted` (or a later one) begin
// and goes there, dropping what comes before, once the decoder has a
// buffer's worth of them (or all there are). Until then the stretch that
// plays goes on, so that a seek leaves no gap.
bool Renderer::adoptStretch(uint32_t wanted, int frames) {
    if (seekSerial_ == 0 || ended_) dropObsolete(wanted);
    RingMarker marker;
    for (size_t i = 0; side_.peekMarkerAt(i, &marker); ++i) {
        if (!answers(marker, wanted)) continue;
        RingMarker next;
        const bool complete = side_.peekMarkerAt(i + 1, &next);
        // Read after the marker: the frames it counts were written after it.
        const uint64_t written = side_.publishedWritePosition();
        if (!complete && (written < marker.position || written - marker.position < uint64_t(frames)))
            return false;
        for (size_t n = 0; n <= i; ++n) side_.popMarker();
        side_.skipTo(marker.position);
        beginStretch(marker);
        return true;
    }
    return false;
}

// What the previous buffer finished has now been played: its wraps and its
// end go on the board for the notification thread.
bool Renderer::tellPlayedEnds() {
    bool told = false;
    EndBoard& ends = side_.ends();
    if (unsignalledWraps_ > 0) {
        ends.wrapSerial.store(wrapSerial_, std::memory_order_relaxed);
        ends.wraps.fetch_add(unsignalledWraps_, std::memory_order_release);
        unsignalledWraps_ = 0;
        told = true;
    }
    if (unsignalledEnd_) {
        ends.endSerial.store(seekSerial_, std::memory_order_relaxed);
        ends.endEmpty.store(endEmpty_, std::memory_order_relaxed);
        ends.ends.fetch_add(1, std::memory_order_release);
        unsignalledEnd_ = false;
        told = true;
    }
    return told;
}

// Acts on a marker reached in the ring; false at an end, where playing stops.
// `start`, the track frame of the buffer's first frame, follows a later seek
// that begins here, `done` frames into the buffer.
bool Renderer::takeMarker(const RingMarker& marker, int done, int64_t* start) {
    if (marker.seekSerial != seekSerial_) {
        // A later seek begins here: straight on with it.
        if (marker.kind == RingMarker::StretchStart) {
            beginStretch(marker);
            *start = trackFrameOf(stretchFrame_, -int64_t(done));
        }
        return true;
    }
    switch (marker.kind) {
        case RingMarker::StretchStart:
            stretchFrame_ = marker.trackFrame;
            playedInStretch_ = 0;
            return true;
        case RingMarker::Wrap:
            stretchFrame_ = 0;
            playedInStretch_ = 0;
            ++unsignalledWraps_;
            wrapSerial_ = seekSerial_;
            return true;
        case RingMarker::End:
            break;
    }
    endEmpty_ = playedInStretch_ == 0;
    ended_ = true;
    unsignalledEnd_ = true;
    return false;
}

// Copies the stretch's frames into the buffer up to the next marker, the
// decoder's last frame or the buffer's end, taking the markers met on the
// way; returns the frames copied, then says where the buffer played.
int Renderer::playStretch(float* samples, int frames, bool* markersTaken) {
    const size_t channels = size_t(channels_);
    int64_t start = trackFrameOf(stretchFrame_, playedInStretch_);
    const float gain = side_.volume();
    int done = 0;
    while (done < frames) {
        const uint64_t read = side_.readPosition();
        uint64_t limit = std::min<uint64_t>(uint64_t(frames - done), side_.publishedWritePosition() - read);
        RingMarker marker;
        if (side_.peekMarker(&marker)) {
            const uint64_t toMarker = marker.position - read;
            if (toMarker == 0) {
                side_.popMarker();
                *markersTaken = true;
                if (!takeMarker(marker, done, &start)) break;
                continue;
            }
            limit = std::min(limit, toMarker);
        }
        if (limit == 0) break;  // the decoder is behind
        side_.readScaled(samples + size_t(done) * channels, size_t(limit), gain);
        done += int(limit);
        playedInStretch_ += int64_t(limit);
    }
    side_.publishPosition({seekSerial_, start, trackFrameOf(stretchFrame_, playedInStretch_), MonotonicNanoseconds()});
    return done;
}

// The decoder, when idle, is woken for room in the ring, for the markers
// taken, or for a seek whose frames are not all there yet.
void Renderer::wakeDecoder(bool markersTaken, bool current) {
    const bool roomToFill = side_.publishedWritePosition() - side_.readPosition() <= side_.capacity() / 2;
    if (roomToFill || markersTaken || !current) side_.ringDecoderIfIdle();
}

bool Renderer::render(float* samples, int frames) {
    const bool endsToTell = tellPlayedEnds();
    const uint32_t wanted = side_.latestSeekSerial();
    const bool current = wanted == seekSerial_ || adoptStretch(wanted, frames);
    // Until the latest seek's frames come, the previous stretch goes on.
    const bool goingOn = current || seekSerial_ != 0;
    bool markersTaken = false;
    const int done = goingOn && !ended_ ? playStretch(samples, frames, &markersTaken) : 0;
    if (done < frames) {
        const size_t channels = size_t(channels_);
        std::memset(samples + size_t(done) * channels, 0, size_t(frames - done) * channels * sizeof(float));
    }
    wakeDecoder(markersTaken, current);
    return endsToTell;
}

}  // namespace platform
