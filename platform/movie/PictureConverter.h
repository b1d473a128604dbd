// Scales and converts pictures between pixel formats, in slices on as many
// threads as FFmpeg's command line uses. RGB becomes BT.709 at video range,
// as the streams are tagged.
#pragma once

#include "platform/ffmpeg/FFmpegSupport.h"

namespace platform {

class PictureConverter {
public:
    // `source` must hold its pixels in buffers (buf[0]); `target` has its
    // format and size set and writable buffers.
    bool convert(const AVFrame* source, AVFrame* target);

private:
    ffmpeg::Scaler scaler_;
    int width_ = 0, height_ = 0, format_ = -1;
    int targetWidth_ = 0, targetHeight_ = 0, targetFormat_ = -1;
};

}  // namespace platform
