// The decoding job of a playback movie: keeps the ring filled with the
// track's frames from where the latest seek went, marking where each
// stretch begins, where a looping track wraps and where the track ends.
// Its state is its own; it learns of seeks and of room in the ring only
// through its side of the handover.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/mediafile/AudioDecoder.h"
#include "platform/playback/PlaybackHandover.h"

namespace platform {

class TrackReader {
public:
    TrackReader(std::unique_ptr<AudioDecoder> decoder, DecoderSide side);

    // Chooses the frames' format; false when the decoder cannot give it.
    bool setFormat(int sampleRate, int channels);
    // One piece of work; false when there is none until the seek changes or
    // the renderer makes room.
    bool step();

private:
    void beginStretch(uint32_t serial, int64_t frame);
    // At the end of the stretch's frames: wraps to the start when the track
    // loops and the start gives frames; ends it otherwise.
    void endStretch(uint8_t* region, long room);
    void mark(RingMarker::Kind kind, int64_t trackFrame);
    // Hands the held markers over, then the frames read after them.
    bool handOver();

    std::unique_ptr<AudioDecoder> decoder_;
    DecoderSide side_;
    uint32_t serial_ = 0;
    int64_t stretchFrom_ = 0;
    int64_t stretchFrames_ = 0;  // frames read since the stretch began
    bool sinceSeek_ = false;     // a read was made since the latest seek
    bool ended_ = false;
    // Markers and frames read but not handed over yet: the marker queue was
    // full, or the frames must follow markers that are not there yet.
    RingMarker held_[2];
    int heldCount_ = 0;
    size_t heldFrames_ = 0;
};

}  // namespace platform
