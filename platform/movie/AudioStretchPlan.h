// How the export's audio track is cut into stretches that encoders of their
// own encode side by side. A stretch's encoder starts a few frames early and
// reads a few frames past its end, so that its kept packets see the signal
// around them as one encoder running through the whole track would.
// Stretches that read the same samples (a short clip filling a long track)
// are encoded once: the later ones take the first one's packets, moved in time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/movie/AudioTimeline.h"

namespace platform {

struct AudioStretch {
    int64_t begin = 0;  // the first sample its encoder reads
    int64_t end = -1;   // past the last one; -1 for the track's end
    int64_t keepFrom = INT64_MIN, keepTo = INT64_MAX;  // packet times kept
    // The stretch whose packets it takes: itself, or an earlier one whose
    // encoder reads the same samples, `begin` minus that one's begin earlier.
    size_t encodedBy = 0;
};

// Stretches in time order, covering the track, with at most `processors`
// encodings. `frameSize` and `delay` are the encoder's, in samples; codecs
// whose frames do not overlap by exactly one frame (delay == frameSize) get
// one stretch for the whole track.
std::vector<AudioStretch> PlanAudioStretches(const std::vector<AudioPiece>& pieces, int64_t frameSize,
                                             int64_t delay, size_t processors);

}  // namespace platform
