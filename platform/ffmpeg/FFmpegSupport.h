// Owning handles for FFmpeg objects and the text of FFmpeg's error codes.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace platform::ffmpeg {

// Closes an input and, when OpenInput read it through a file of its own, that file.
struct FormatInputCloser {
    void operator()(AVFormatContext* c) const;
};
struct CodecContextFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ResamplerFreer {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct ScalerFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct AudioFifoFreer {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

using InputFormat = std::unique_ptr<AVFormatContext, FormatInputCloser>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFreer>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;
using Resampler = std::unique_ptr<SwrContext, ResamplerFreer>;
using Scaler = std::unique_ptr<SwsContext, ScalerFreer>;
using AudioFifo = std::unique_ptr<AVAudioFifo, AudioFifoFreer>;

// FFmpeg's own messages stay on standard error, errors only: our services
// log what failed themselves.
void Initialise();

std::string ErrorText(int code);

// Opens the local file at `path` (a relative path from the working
// directory) and reads its stream information. Only a regular file opens: the
// path never names a protocol, and a FIFO or a device is refused before
// anything could wait on it. Null when FFmpeg cannot read it.
InputFormat OpenInput(const std::string& path);

}  // namespace platform::ffmpeg
