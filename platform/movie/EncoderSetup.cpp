/*
 * Builds opened FFmpeg encoders from a named codec and a list of text options. Both entry points
 * allocate a context, apply the options and fill in the stream's parameters before opening it,
 * since an encoder reads them as it opens. Their order differs: for video the fixed shape is
 * written after the options and overrides them, for audio the defaults come first and the options
 * may change them. A failure at any of these steps gives null with a message in `error`.
 */
#include "platform/movie/EncoderSetup.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace platform {

using namespace ffmpeg;

namespace {

CodecContext allocate(const EncoderSettings& settings, AVMediaType type, std::string& error) {
    Initialise();
    // The name alone does not tell the kind, so a video encoder named for audio is refused with
    // the same message as an unknown name.
    const AVCodec* codec = avcodec_find_encoder_by_name(settings.encoder.c_str());
    if (!codec || codec->type != type) {
        error = "no " + std::string(type == AVMEDIA_TYPE_VIDEO ? "video" : "audio") + " encoder named '" +
                settings.encoder + "'";
        return nullptr;
    }
    CodecContext context(avcodec_alloc_context3(codec));
    if (!context) error = "out of memory";
    return context;
}

// The thread count is set before the settings' options, so a "threads" entry among them wins over
// both `threads` and "auto".
bool applyOptions(AVCodecContext* context, const EncoderSettings& settings, std::string& error, int threads = 0) {
    // As FFmpeg's command line: as many threads as the encoder can use, unless told.
    av_opt_set(context, "threads", threads > 0 ? std::to_string(threads).c_str() : "auto", 0);
    for (const auto& option : settings.options) {
        // Searching the children reaches the codec's private options, such as a preset, besides
        // those common to all encoders.
        int status = av_opt_set(context, option.first.c_str(), option.second.c_str(),
                                AV_OPT_SEARCH_CHILDREN);
        // An unknown name and a refused value get messages of their own, so that the user can tell
        // which half of the option to correct. The first bad option stops the rest.
        if (status == AVERROR_OPTION_NOT_FOUND) {
            error = "option '" + option.first + "' is not known to encoder '" + settings.encoder + "'";
            return false;
        }
        if (status < 0) {
            error = "option '" + option.first + "' of encoder '" + settings.encoder +
                    "' does not take the value '" + option.second + "': " + ErrorText(status);
            return false;
        }
    }
    return true;
}

bool open(AVCodecContext* context, const EncoderSettings& settings, std::string& error) {
    int status = avcodec_open2(context, context->codec, nullptr);
    if (status < 0) {
        error = "encoder '" + settings.encoder + "' could not be opened: " + ErrorText(status);
        return false;
    }
    return true;
}

// The first of the encoder's formats that the decoders give as they are,
// else its first: the track encoder converts to any standard format.
AVSampleFormat sampleFormatFor(const AVCodec* codec) {
    // A codec may list no formats at all; planar float is then tried, and opening decides whether
    // it fits.
    if (!codec->sample_fmts) return AV_SAMPLE_FMT_FLTP;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT || *f == AV_SAMPLE_FMT_S16) return *f;
    // None of the three direct formats is listed, so AudioTrackEncoder will set up a converter
    // from planar float to this one.
    return codec->sample_fmts[0];
}

// Prefers 8-bit 4:2:0 wherever it stands in the list; otherwise the encoder's first format is
// taken, so callers must read pix_fmt from the context.
AVPixelFormat pixelFormatFor(const AVCodec* codec) {
    if (!codec->pix_fmts) return AV_PIX_FMT_YUV420P;
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
        if (*f == AV_PIX_FMT_YUV420P) return *f;
    return codec->pix_fmts[0];
}

}  // namespace

CodecContext OpenVideoEncoder(const EncoderSettings& settings, const VideoShape& shape, bool globalHeader,
                              std::string& error) {
    CodecContext context = allocate(settings, AVMEDIA_TYPE_VIDEO, error);
    if (!context || !applyOptions(context.get(), settings, error, shape.threads)) return nullptr;
    // The shape of the stream is ours, whatever the options said.
    context->width = shape.width;
    context->height = shape.height;
    context->time_base = shape.timeBase;
    context->framerate = shape.frameRate;
    context->sample_aspect_ratio = AVRational{1, 1};
    context->pix_fmt = pixelFormatFor(context->codec);
    context->color_primaries = AVCOL_PRI_BT709;
    context->color_trc = AVCOL_TRC_BT709;
    context->colorspace = AVCOL_SPC_BT709;
    // Limited range: 8-bit luma runs from 16 to 235, and frames sent in must be scaled that way.
    context->color_range = AVCOL_RANGE_MPEG;
    // Puts the codec's parameter sets in extradata, where containers with a global header look for
    // them, instead of in the stream. It has to be set before opening.
    if (globalHeader) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (!open(context.get(), settings, error)) return nullptr;
    return context;
}

CodecContext OpenAudioEncoder(const EncoderSettings& settings, bool globalHeader, std::string& error) {
    CodecContext context = allocate(settings, AVMEDIA_TYPE_AUDIO, error);
    if (!context) return nullptr;
    const AVCodec* codec = context->codec;
    // 48000 Hz stereo holds unless an option says otherwise, so the pieces must be laid out at the
    // opened context's rate.
    context->sample_rate = 48000;
    av_channel_layout_default(&context->ch_layout, 2);
    context->sample_fmt = sampleFormatFor(codec);
    if (!applyOptions(context.get(), settings, error)) return nullptr;
    // Set after the options so that it follows the final rate: with "ar" at 44100 a tick is
    // 1/44100 s. One tick per sample lets AudioTrackEncoder use sample positions as pts. A rate of
    // 0 would make a zero denominator, hence the 1.
    context->time_base = AVRational{1, context->sample_rate > 0 ? context->sample_rate : 1};
    if (globalHeader) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (!open(context.get(), settings, error)) return nullptr;
    return context;
}

}  // namespace platform
