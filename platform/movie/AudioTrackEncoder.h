// Encodes the export's audio track: the laid-out clip pieces decoded in
// time order, silence between them, packet by packet so that the muxer can
// interleave it with the video.
#pragma once

#include <memory>
#include <vector>

#include "platform/ffmpeg/FFmpegSupport.h"
#include "platform/mediafile/AudioDecoder.h"
#include "platform/movie/AudioTimeline.h"

namespace platform {

class AudioTrackEncoder {
public:
    // `pieces` are laid out at the encoder's sample rate and not empty.
    AudioTrackEncoder(ffmpeg::CodecContext encoder, std::vector<AudioPiece> pieces);
    ~AudioTrackEncoder();

    // False when the encoder's sample format is not one the decoders give.
    bool ready() const { return ready_; }
    AVCodecContext* context() const { return encoder_.get(); }
    // The next packet, times in the encoder's time base; false once the
    // track has ended or encoding failed (see failed()).
    bool next(AVPacket* packet);
    bool failed() const { return failed_; }

private:
    bool sendFrame();
    void fill(AVFrame* frame, int offset, int count);

    ffmpeg::CodecContext encoder_;
    std::vector<AudioPiece> pieces_;
    PcmFormat format_;
    bool ready_ = false;
    int64_t position_ = 0;  // samples encoded so far
    int64_t end_ = 0;
    size_t piece_ = 0;      // the first piece not yet wholly behind position_
    std::unique_ptr<AudioDecoder> decoder_;  // of pieces_[piece_]
    size_t decoderPiece_ = SIZE_MAX;
    bool flushed_ = false;
    bool failed_ = false;
};

}  // namespace platform
