/*
 * Turns the laid-out pieces into encoded packets, pulled one at a time by next(). When the encoder
 * wants input, sendFrame() builds a frame at position_, and fill() puts decoded samples or silence
 * into it, asking position() to ready the decoder whenever a new piece begins. One decoder is
 * carried along and reused while successive pieces come from the same clip. position_, piece_ and
 * decoderAt_ move forward together through the track, so frames must be made in order. A clip that
 * cannot be read yields silence, while an encoder or converter error ends the encoding for good.
 */
#include "platform/movie/AudioTrackEncoder.h"

#include <algorithm>
#include <vector>

namespace platform {

using namespace ffmpeg;

AudioTrackEncoder::AudioTrackEncoder(CodecContext encoder, std::vector<AudioPiece> pieces)
    : AudioTrackEncoder(std::move(encoder), std::move(pieces), 0, -1) {}

AudioTrackEncoder::AudioTrackEncoder(CodecContext encoder, std::vector<AudioPiece> pieces, int64_t begin,
                                     int64_t end)
    : encoder_(std::move(encoder)), pieces_(std::move(pieces)), position_(begin) {
    format_.sampleRate = encoder_->sample_rate;
    format_.channels = encoder_->ch_layout.nb_channels;
    switch (encoder_->sample_fmt) {
        case AV_SAMPLE_FMT_FLTP: format_.sampleFormat = PcmSampleFormat::Float32Planar, ready_ = true; break;
        case AV_SAMPLE_FMT_FLT: format_.sampleFormat = PcmSampleFormat::Float32, ready_ = true; break;
        case AV_SAMPLE_FMT_S16: format_.sampleFormat = PcmSampleFormat::Signed16, ready_ = true; break;
        default: {
            // Same rate and channels: the converter changes the sample format only.
            format_.sampleFormat = PcmSampleFormat::Float32Planar;
            SwrContext* converter = nullptr;
            if (swr_alloc_set_opts2(&converter, &encoder_->ch_layout, encoder_->sample_fmt, encoder_->sample_rate,
                                    &encoder_->ch_layout, AV_SAMPLE_FMT_FLTP, encoder_->sample_rate, 0,
                                    nullptr) == 0) {
                // Owned before swr_init runs, so a converter that fails to initialise is still
                // freed.
                converter_.reset(converter);
                ready_ = swr_init(converter) >= 0;
            }
            decoded_.reset(av_frame_alloc());
            ready_ = ready_ && decoded_;
            break;
        }
    }
    // The end is the smaller of the track's length and `end`. Pieces wholly before `begin` are
    // then passed over, so a stretch starting in mid-track meets its own piece first.
    for (const AudioPiece& piece : pieces_) end_ = std::max(end_, piece.start + piece.length);
    if (end >= 0) end_ = std::min(end_, end);
    while (piece_ < pieces_.size() && pieces_[piece_].start + pieces_[piece_].length <= position_) ++piece_;
}

int64_t AudioTrackEncoder::trackLength(const std::vector<AudioPiece>& pieces) {
    int64_t end = 0;
    for (const AudioPiece& piece : pieces) end = std::max(end, piece.start + piece.length);
    return end;
}

AudioTrackEncoder::~AudioTrackEncoder() = default;

bool AudioTrackEncoder::next(AVPacket* packet) {
    while (!failed_) {
        // Packets are drained before more input goes in: EAGAIN means the encoder needs another
        // frame, and one frame may yield no packet or several. After the flush no input is left to
        // give, so EAGAIN then counts as a failure.
        int status = avcodec_receive_packet(encoder_.get(), packet);
        if (status == 0) return true;
        if (status == AVERROR_EOF) return false;
        if (status != AVERROR(EAGAIN) || flushed_) break;
        if (position_ < end_) {
            if (!sendFrame()) break;
        } else {
            // A null frame tells the encoder to hand out what it still holds; receiving goes on
            // until AVERROR_EOF. It is sent once, which flushed_ records.
            if (avcodec_send_frame(encoder_.get(), nullptr) < 0) break;
            flushed_ = true;
        }
    }
    failed_ = true;
    return false;
}

bool AudioTrackEncoder::sendFrame() {
    int frameSize = encoder_->frame_size > 0 ? encoder_->frame_size : 1024;
    // The last frame may be short: 2500 samples in frames of 1024 go out as 1024, 1024 and 452.
    // Encoders without a fixed frame size get 1024.
    int count = int(std::min<int64_t>(frameSize, end_ - position_));
    // A new frame each time, because the encoder may keep a reference to the buffer of the one
    // before.
    Frame frame(av_frame_alloc());
    if (!frame) return false;
    frame->nb_samples = count;
    frame->format = encoder_->sample_fmt;
    frame->sample_rate = encoder_->sample_rate;
    if (av_channel_layout_copy(&frame->ch_layout, &encoder_->ch_layout) < 0 ||
        av_frame_get_buffer(frame.get(), 0) < 0)
        return false;
    if (converter_) {
        // Unreferencing also resets the frame's fields, so count, format, rate and layout are set
        // again each time.
        av_frame_unref(decoded_.get());
        decoded_->nb_samples = count;
        decoded_->format = AV_SAMPLE_FMT_FLTP;
        decoded_->sample_rate = encoder_->sample_rate;
        if (av_channel_layout_copy(&decoded_->ch_layout, &encoder_->ch_layout) < 0 ||
            av_frame_get_buffer(decoded_.get(), 0) < 0)
            return false;
        fill(decoded_.get(), 0, count);
        // At equal rates the converter holds nothing back, so any count but the one put in is an
        // error.
        if (swr_convert(converter_.get(), frame->extended_data, count,
                        const_cast<const uint8_t**>(decoded_->extended_data), count) != count)
            return false;
    } else {
        fill(frame.get(), 0, count);
    }
    // The pts counts samples from the start of the whole track, also for an encoder that began at
    // `begin`. position_ moves on only after fill(), which reads it.
    frame->pts = position_;
    position_ += count;
    return avcodec_send_frame(encoder_.get(), frame.get()) == 0;
}

// Fills `count` samples in runs that each lie within one piece or one gap. For a frame of 1024 at
// sample 1000 and a piece starting at 1500, the first run is 500 samples of silence and the second
// 524 from the clip.
void AudioTrackEncoder::fill(AVFrame* frame, int offset, int count) {
    bool planar = format_.sampleFormat == PcmSampleFormat::Float32Planar;
    int bytesPerSample = av_get_bytes_per_sample(AVSampleFormat(frame->format));
    // Bytes from one sample time to the next within a plane: 4 for planar float, 8 for interleaved
    // stereo float.
    int unit = bytesPerSample * (planar ? 1 : format_.channels);
    int planes = planar ? format_.channels : 1;
    int64_t at = position_ + offset;
    while (count > 0) {
        while (piece_ < pieces_.size() && pieces_[piece_].start + pieces_[piece_].length <= at) ++piece_;
        int take = count;
        bool silent = true;
        if (piece_ < pieces_.size()) {
            const AudioPiece& piece = pieces_[piece_];
            if (at < piece.start) {
                take = int(std::min<int64_t>(count, piece.start - at));
            } else {
                take = int(std::min<int64_t>(count, piece.start + piece.length - at));
                silent = false;
            }
        }
        int got = 0;
        if (!silent) {
            const AudioPiece& piece = pieces_[piece_];
            // Positioning happens once per piece; later frames simply read on. After a failed open
            // or read the rest of this piece therefore stays silent, and the clip is tried again
            // at the next piece.
            if (decoderPiece_ != piece_) {
                decoderPiece_ = piece_;
                // Up to where this piece begins in its clip (and where `at` is in the piece).
                position(piece, piece.sourceOffset + (at - piece.start), planes, bytesPerSample);
            }
            if (decoder_) {
                std::vector<uint8_t*> target(static_cast<size_t>(planes));
                for (int p = 0; p < planes; ++p) target[size_t(p)] = frame->extended_data[p] + size_t(offset) * unit;
                long n = decoder_->read(target.data(), take);
                got = n > 0 ? int(n) : 0;
                decoderAt_ += got;
                if (n < take) decoder_.reset();  // the clip is shorter than its piece: silence after it
            }
        }
        // Covers gaps between pieces as well as whatever a short read left unfilled.
        if (got < take)
            av_samples_set_silence(frame->extended_data, offset + got, take - got, format_.channels,
                                   AVSampleFormat(frame->format));
        offset += take;
        at += take;
        count -= take;
    }
}

void AudioTrackEncoder::position(const AudioPiece& piece, int64_t skip, int planes, int bytesPerSample) {
    bool sameClip = decoder_ && decoderPath_ == piece.path && decoderStream_ == piece.streamIndex;
    // Both counts are in samples at the output rate, so cutting a clip into adjoining pieces costs
    // no seek.
    if (sameClip && decoderAt_ == skip) return;  // the piece goes on where the last one ended
    // A clip used again is sought in, not opened anew: the decoder seeks exactly.
    int rate = sameClip ? decoder_->trackSampleRate() : 0;
    // seek() counts at the track's own rate: 96000 samples at 48000 are frame 88200 of a 44100
    // track. After a failed seek the old decoder reads nothing, so a new one is opened below.
    if (sameClip && rate > 0 && decoder_->seek(av_rescale(skip, rate, format_.sampleRate))) {
        decoderAt_ = skip;
        return;
    }
    decoder_ = AudioDecoder::open(piece.path, piece.streamIndex, format_);
    decoderPath_ = piece.path;
    decoderStream_ = piece.streamIndex;
    decoderAt_ = 0;
    rate = decoder_ ? decoder_->trackSampleRate() : 0;
    if (!decoder_ || skip == 0) return;
    if (rate > 0 && decoder_->seek(av_rescale(skip, rate, format_.sampleRate))) {
        decoderAt_ = skip;
        return;
    }
    // A clip that cannot seek is read up to the piece.
    constexpr int kChunk = 4096;
    // One buffer serves both layouts. For planar stereo float it is 32768 bytes with the second
    // plane at 16384; interleaved samples fill it as a single plane.
    std::vector<uint8_t> scratch(size_t(kChunk) * bytesPerSample * format_.channels);
    std::vector<uint8_t*> scratchPlanes(static_cast<size_t>(planes));
    for (int p = 0; p < planes; ++p) scratchPlanes[size_t(p)] = scratch.data() + size_t(p) * kChunk * bytesPerSample;
    while (decoder_ && decoderAt_ < skip) {
        long n = decoder_->read(scratchPlanes.data(), long(std::min<int64_t>(skip - decoderAt_, kChunk)));
        if (n <= 0) decoder_.reset();
        else decoderAt_ += n;
    }
}

}  // namespace platform
