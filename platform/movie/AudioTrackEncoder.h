// Encodes the export's audio track: the laid-out clip pieces decoded in
// time order, silence between them, packet by packet so that the muxer can
// interleave it with the video.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ffmpeg/FFmpegSupport.h"
#include "platform/mediafile/AudioDecoder.h"
#include "platform/movie/AudioTimeline.h"

namespace platform {

class AudioTrackEncoder {
public:
    // `pieces` are laid out at the encoder's sample rate and not empty.
    AudioTrackEncoder(ffmpeg::CodecContext encoder, std::vector<AudioPiece> pieces);
    // Only samples [begin, end) of the track (end clamped to the track's).
    AudioTrackEncoder(ffmpeg::CodecContext encoder, std::vector<AudioPiece> pieces, int64_t begin, int64_t end);
    // Samples up to the end of the last piece.
    static int64_t trackLength(const std::vector<AudioPiece>& pieces);
    ~AudioTrackEncoder();

    // False when the encoder's sample format cannot be made from decoded samples.
    bool ready() const { return ready_; }
    AVCodecContext* context() const { return encoder_.get(); }
    // The next packet, times in the encoder's time base; false once the
    // track has ended or encoding failed (see failed()).
    bool next(AVPacket* packet);
    bool failed() const { return failed_; }

private:
    bool sendFrame();
    void fill(AVFrame* frame, int offset, int count);
    // Readies the decoder to read `piece` from `skip` samples into its clip.
    void position(const AudioPiece& piece, int64_t skip, int planes, int bytesPerSample);

    ffmpeg::CodecContext encoder_;
    std::vector<AudioPiece> pieces_;
    PcmFormat format_;
    // Samples are decoded as float and converted when the encoder takes another format.
    ffmpeg::Resampler converter_;
    ffmpeg::Frame decoded_;
    bool ready_ = false;
    int64_t position_ = 0;  // samples encoded so far
    int64_t end_ = 0;
    size_t piece_ = 0;      // the first piece not yet wholly behind position_
    // One clip's decoder, kept from piece to piece of the same clip.
    std::unique_ptr<AudioDecoder> decoder_;
    std::string decoderPath_;
    int decoderStream_ = -1;
    int64_t decoderAt_ = 0;  // where the next read starts, in samples from the clip's start
    size_t decoderPiece_ = SIZE_MAX;
    bool flushed_ = false;
    bool failed_ = false;
};

}  // namespace platform
