// The audio filling: the clips are cycled through, first to last and again
// from the first, each placed behind the audio already inserted, until the
// movie's length is filled; the last one is cut to fit. What has been filled
// carries over to the next filling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/mediafile/MovieTime.h"

// What the filling learns of a clip when it reaches it.
struct FillClip {
    bool opened = false;  // a clip that cannot be opened ends the filling
    platform::MovieTime duration;
    bool hasTrack = false;  // a clip without tracks adds nothing and the filling goes on
};

// The first `lengthTicks` of clip `clip`'s first track, placed at `startTicks`.
struct FillInsertion {
    size_t clip = 0;
    int64_t startTicks = 0;
    int64_t lengthTicks = 0;
};

struct AudioFill {
    std::vector<FillInsertion> insertions;  // in the order they are made
    float audioTime = 0;                    // seconds of audio filled, after the filling
};

// Fills from `audioTime` up to `duration` (seconds, single precision as the
// movie keeps them) with clips 0 to clipCount - 1; `clipAt` is asked about a
// clip each time the filling reaches it.
AudioFill PlanAudioFill(size_t clipCount, const std::function<FillClip(size_t)>& clipAt, float duration,
                        float audioTime);
