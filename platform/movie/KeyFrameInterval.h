// How many frames an opened encoder puts from one key frame to the next.
#pragma once

#include "platform/ffmpeg/FFmpegSupport.h"

namespace platform {

// The encoder's `gop_size`, as its options made it; where it reports none,
// the interval the encoder's library keeps by default.
int KeyFrameInterval(const AVCodecContext* encoder);

}  // namespace platform
