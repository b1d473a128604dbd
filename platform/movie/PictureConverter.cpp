#include "platform/movie/PictureConverter.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace platform {

bool PictureConverter::convert(const uint8_t* const source[4], const int sourceStride[4], int width,
                               int height, AVPixelFormat format, AVFrame* target) {
    if (!scaler_ || width != width_ || height != height_ || format != format_ ||
        target->width != targetWidth_ || target->height != targetHeight_ || target->format != targetFormat_) {
        // Bicubic, as FFmpeg's command line scales by default.
        scaler_.reset(sws_getContext(width, height, format, target->width, target->height,
                                     AVPixelFormat(target->format), SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!scaler_) return false;
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        bool sourceIsRgb = (av_pix_fmt_desc_get(format)->flags & AV_PIX_FMT_FLAG_RGB) != 0;
        bool targetIsRgb = (av_pix_fmt_desc_get(AVPixelFormat(target->format))->flags & AV_PIX_FMT_FLAG_RGB) != 0;
        sws_setColorspaceDetails(scaler_.get(), bt709, sourceIsRgb ? 1 : 0, bt709, targetIsRgb ? 1 : 0, 0,
                                 1 << 16, 1 << 16);
        width_ = width, height_ = height, format_ = format;
        targetWidth_ = target->width, targetHeight_ = target->height, targetFormat_ = target->format;
    }
    return sws_scale(scaler_.get(), source, sourceStride, 0, height, target->data, target->linesize) > 0;
}

}  // namespace platform
