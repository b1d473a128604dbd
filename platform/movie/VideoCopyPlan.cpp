#include "platform/movie/VideoCopyPlan.h"

#include <cassert>

namespace platform {

namespace {

// Whether frame `i` can go on a copied piece that holds frame `i - 1`.
bool follows(const std::vector<ShownPacket>& shown, size_t i) {
    return shown[i].run == shown[i - 1].run && shown[i].packet == shown[i - 1].packet + 1;
}

void add(std::vector<VideoPiece>& pieces, size_t begin, size_t end, bool copied) {
    if (begin == end) return;
    if (!copied && !pieces.empty() && !pieces.back().copied && pieces.back().end == begin)
        pieces.back().end = end;
    else
        pieces.push_back(VideoPiece{begin, end, copied});
}

}  // namespace

std::vector<VideoPiece> PlanVideoCopy(const std::vector<ShownPacket>& shown, const std::vector<RunForCopy>& runs) {
    std::vector<VideoPiece> pieces;
    size_t i = 0;
    while (i < shown.size()) {
        assert(shown[i].run < runs.size());
        const RunForCopy& run = runs[shown[i].run];
        // The frames that follow this one in its run's packets.
        size_t end = i + 1;
        while (end < shown.size() && follows(shown, end)) ++end;
        if (!run.copyable) {
            add(pieces, i, end, false);
            i = end;
            continue;
        }
        // A copied piece starts at a key frame: before it, compressed again.
        size_t key = i;
        while (key < end && !shown[key].key) ++key;
        bool longEnough = run.keyFrameInterval > 0 && end - key >= size_t(run.keyFrameInterval);
        add(pieces, i, longEnough ? key : end, false);
        if (longEnough) add(pieces, key, end, true);
        i = end;
    }
    return pieces;
}

}  // namespace platform
