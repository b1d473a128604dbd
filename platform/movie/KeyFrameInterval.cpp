#include "platform/movie/KeyFrameInterval.h"

#include <cassert>

namespace platform {

int KeyFrameInterval(const AVCodecContext* encoder) {
    assert(encoder && encoder->codec);
    if (encoder->gop_size > 0) return encoder->gop_size;
    // Wrappers of outside libraries leave gop_size unset unless told; x264's
    // and x265's own interval is 250 frames, and 250 stays the guess for any
    // other, so that a stretch never adds a key frame such an encoder would not.
    return 250;
}

}  // namespace platform
