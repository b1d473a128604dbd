// Scales and converts pictures between pixel formats. RGB becomes BT.709 at
// video range, as the streams are tagged.
#pragma once

#include "platform/ffmpeg/FFmpegSupport.h"

namespace platform {

class PictureConverter {
public:
    // `target` has its format and size set and writable buffers.
    bool convert(const uint8_t* const source[4], const int sourceStride[4], int width, int height,
                 AVPixelFormat format, AVFrame* target);

private:
    ffmpeg::Scaler scaler_;
    int width_ = 0, height_ = 0, format_ = -1;
    int targetWidth_ = 0, targetHeight_ = 0, targetFormat_ = -1;
};

}  // namespace platform
