// The time scale of the export's video track. An MPEG-4 track keeps each
// step from one sample to the next, and each sample's duration, in 31 bits.
#pragma once

#include <vector>

#include "platform/movie/VideoRuns.h"

namespace platform {

// For frames in time order, timed in ticks of 1/`tickScale` s: `tickScale`
// when every step and duration fits in it, else the coarsest scale that
// still holds every time and duration exactly, when they fit in that; 0
// when no scale holds the frames.
long TrackTimescale(const std::vector<FramePlace>& shown, long tickScale);

// Whether a step or a duration of `units` fits a track.
inline bool FitsTrack(int64_t units) { return units >= 0 && units < 0x7fffffff; }

}  // namespace platform
