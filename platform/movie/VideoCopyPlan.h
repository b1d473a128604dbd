// Which of the shown frames reach the export as the working movie holds
// them and which are compressed again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// A shown frame as the plan sees it: the run holding its packet, the
// packet's place in that run's decoding order, and whether it is a key frame.
struct ShownPacket {
    size_t run = 0;
    int64_t packet = 0;
    bool key = false;
};

// What the plan knows of a run.
struct RunForCopy {
    bool copyable = false;      // its packets fit the export's stream as they are
    int keyFrameInterval = 0;   // of the encoder that made it
};

// Shown frames [begin, end), copied or compressed again.
struct VideoPiece {
    size_t begin = 0, end = 0;
    bool copied = false;
};

// Frames are copied in pieces of one copyable run's packets that follow one
// another from a key frame on, each at least the run's key frame interval
// long (a shorter piece would add key frames); every other frame is
// compressed again. The pieces are in time order, cover every frame, and
// no two pieces side by side are both compressed again.
std::vector<VideoPiece> PlanVideoCopy(const std::vector<ShownPacket>& shown, const std::vector<RunForCopy>& runs);

}  // namespace platform
