/*
 * Converts pictures between sizes and pixel formats with a libswscale scaler kept from one call to
 * the next. convert() rebuilds it through makeScaler() when either frame's width, height or format
 * changes, so a run of like pictures pays for the setup once.
 */
#include "platform/movie/PictureConverter.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace platform {
namespace {

bool isRgb(int format) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(AVPixelFormat(format));
    return descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_RGB) != 0;
}

SwsContext* makeScaler(const AVFrame* source, const AVFrame* target) {
    SwsContext* scaler = sws_alloc_context();
    if (!scaler) return nullptr;
    av_opt_set_int(scaler, "srcw", source->width, 0);
    av_opt_set_int(scaler, "srch", source->height, 0);
    av_opt_set_int(scaler, "src_format", source->format, 0);
    av_opt_set_int(scaler, "dstw", target->width, 0);
    av_opt_set_int(scaler, "dsth", target->height, 0);
    av_opt_set_int(scaler, "dst_format", target->format, 0);
    // Bicubic, as FFmpeg's command line scales by default. RGB is otherwise
    // read in pixel pairs for the chroma, which for an odd width takes the
    // pixel after each row's last: past the row, or past the buffer.
    int flags = SWS_BICUBIC;
    if (isRgb(source->format) && source->width % 2 != 0) flags |= SWS_FULL_CHR_H_INP;
    av_opt_set_int(scaler, "sws_flags", flags, 0);
    av_opt_set(scaler, "threads", "auto", 0);
    // The options above take effect here, so they must be set before this call.
    if (sws_init_context(scaler, nullptr, nullptr) < 0) {
        sws_freeContext(scaler);
        return nullptr;
    }
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // Both sides use BT.709 coefficients, with full range (1) for RGB and limited range (0) for
    // the rest. Brightness 0 and 1 << 16, which is 1.0 in 16.16 fixed point, leave brightness,
    // contrast and saturation unchanged.
    sws_setColorspaceDetails(scaler, bt709, isRgb(source->format) ? 1 : 0, bt709, isRgb(target->format) ? 1 : 0,
                             0, 1 << 16, 1 << 16);
    return scaler;
}

}  // namespace

bool PictureConverter::convert(const AVFrame* source, AVFrame* target) {
    if (!scaler_ || source->width != width_ || source->height != height_ || source->format != format_ ||
        target->width != targetWidth_ || target->height != targetHeight_ || target->format != targetFormat_) {
        scaler_.reset(makeScaler(source, target));
        // The remembered shape is left as it was, but the scaler is now null, so the next call
        // tries again.
        if (!scaler_) return false;
        width_ = source->width, height_ = source->height, format_ = source->format;
        targetWidth_ = target->width, targetHeight_ = target->height, targetFormat_ = target->format;
    }
    return sws_scale_frame(scaler_.get(), target, source) >= 0;
}

}  // namespace platform
