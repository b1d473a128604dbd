/*
 * Opens a media file with FFmpeg, picks its best audio stream and turns it into interleaved float
 * frames on demand. Each read drains `pending` first and refills it when empty by decoding one
 * frame and converting it, then by flushing the resampler once the decoder has ended. The
 * resampler is built lazily from the first frame that needs converting, so changing the output
 * format or seeking only has to discard it. Positions are counted in frames from the stream's
 * first timestamp, and seeking lands early and drops the surplus.
 */
#include "platform/audiodecode/AudioFileDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform {
namespace {

// FFmpeg's free functions take the address of a pointer and null it; here that is the by-value
// parameter, so the unique_ptr's own pointer is not touched.
struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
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

// The log level is global to the process, so setting it once covers every decoder.
void quietFFmpeg() {
    static std::once_flag once;
    // Failures are reported by results; FFmpeg keeps only its errors.
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

}  // namespace

struct AudioFileDecoder::State {
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecFreer> codec;
    std::unique_ptr<AVFrame, FrameFreer> frame{av_frame_alloc()};
    std::unique_ptr<AVPacket, PacketFreer> packet{av_packet_alloc()};
    std::unique_ptr<SwrContext, ResamplerFreer> resampler;
    // Borrowed from `format`, which owns its streams.
    AVStream* stream = nullptr;
    int sampleRate = 0;
    int channels = 0;
    int64_t durationFrames = 0;
    int64_t startOffset = 0;  // the stream's first timestamp, in frames

    int outRate = 0;
    int outChannels = 0;
    // What the resampler was set up for; a frame that differs sets it up again.
    int inRate = 0;
    int inFormat = -1;
    AVChannelLayout inLayout{};

    // Pointers into the current frame's data, good only until that frame is unreferenced.
    std::vector<const uint8_t*> inputPlanes;
    std::vector<float> pending;  // converted frames not yet read
    size_t pendingRead = 0;      // in floats
    int64_t nextFrame = 0;       // position of the next decoded frame
    int64_t skipUntil = 0;       // frames before this are dropped after a seek
    bool inputEnded = false;     // the demuxer has no more packets
    bool decoderEnded = false;   // the decoder has given its last frame
    bool flushed = false;        // the resampler has given its last frames

    ~State() { av_channel_layout_uninit(&inLayout); }

    bool configureResampler(const AVFrame* f);
    bool decodeFrame();
    void convertFrame();
};

// Builds a resampler from the frame's format to the chosen output. The new one replaces the old
// only after it has initialised, so a failure leaves the previous setup and its recorded input
// values alone.
bool AudioFileDecoder::State::configureResampler(const AVFrame* f) {
    AVChannelLayout in{};
    // A frame with only a channel count gets the default layout for that count; with no count
    // either, the stream's own is used.
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&in, f->ch_layout.nb_channels > 0 ? f->ch_layout.nb_channels : channels);
    else
        av_channel_layout_copy(&in, &f->ch_layout);
    AVChannelLayout out{};
    av_channel_layout_default(&out, outChannels);
    SwrContext* context = nullptr;
    int error = swr_alloc_set_opts2(&context, &out, AV_SAMPLE_FMT_FLT, outRate, &in,
                                    AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&out);
    if (error < 0 || swr_init(context) < 0) {
        swr_free(&context);
        av_channel_layout_uninit(&in);
        return false;
    }
    resampler.reset(context);
    av_channel_layout_uninit(&in);
    // Compared with the frame's own layout, which may be unspecified.
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_copy(&inLayout, &f->ch_layout);
    inRate = f->sample_rate;
    inFormat = f->format;
    return true;
}

// The next decoded frame into `frame`; false at the end or on failure.
bool AudioFileDecoder::State::decodeFrame() {
    // The decoder is asked for output first and fed only when it answers EAGAIN, since one packet
    // may yield several frames or none.
    while (!decoderEnded) {
        int result = avcodec_receive_frame(codec.get(), frame.get());
        if (result == 0) return true;
        if (result != AVERROR(EAGAIN)) {
            decoderEnded = true;
            break;
        }
        if (inputEnded) {
            decoderEnded = true;
            break;
        }
        result = av_read_frame(format.get(), packet.get());
        if (result < 0) {
            inputEnded = true;
            // A null packet starts draining: the decoder then hands out the frames it was holding
            // back before it reports its end.
            avcodec_send_packet(codec.get(), nullptr);
            continue;
        }
        if (packet->stream_index == stream->index) avcodec_send_packet(codec.get(), packet.get());
        av_packet_unref(packet.get());
    }
    return false;
}

// Converts `frame`, less what lies before a seek's target, into `pending`.
void AudioFileDecoder::State::convertFrame() {
    AVFrame* f = frame.get();
    int64_t start = nextFrame;
    const int64_t pts = f->best_effort_timestamp;
    // A timestamp sets the position; without one, the frame is taken to follow the previous one.
    // In a 1/1000 time base at 48000 Hz, a pts of 1025 less a startOffset of 1200 gives 49200 -
    // 1200 = 48000.
    if (pts != AV_NOPTS_VALUE && f->sample_rate > 0)
        start = av_rescale_q(pts, stream->time_base, AVRational{1, f->sample_rate}) - startOffset;
    nextFrame = start + f->nb_samples;
    int skip = 0;
    // With skipUntil 1000, a 1024-sample frame starting at 512 loses its first 488 samples and
    // keeps 536.
    if (start < skipUntil) skip = int(std::min<int64_t>(skipUntil - start, f->nb_samples));
    if (skip == f->nb_samples) return;

    if (!resampler || f->sample_rate != inRate || f->format != inFormat ||
        av_channel_layout_compare(&f->ch_layout, &inLayout) != 0) {
        if (!configureResampler(f)) return;
    }
    const int count = f->nb_samples - skip;
    const int bytes = av_get_bytes_per_sample(AVSampleFormat(f->format));
    const bool planar = av_sample_fmt_is_planar(AVSampleFormat(f->format)) != 0;
    const int planeCount = planar ? f->ch_layout.nb_channels : 1;
    // Bytes per sample step within one plane: 4 for interleaved 16-bit stereo, but 2 for the
    // planar form, where each channel has its own plane.
    const int stride = planar ? bytes : bytes * f->ch_layout.nb_channels;
    inputPlanes.resize(planeCount);
    for (int p = 0; p < planeCount; ++p) inputPlanes[p] = f->extended_data[p] + size_t(skip) * stride;

    // An upper bound that counts samples the resampler already holds; `pending` grows to it and is
    // then cut to what was really produced, or to its former size on an error.
    const int room = swr_get_out_samples(resampler.get(), count);
    if (room <= 0) return;
    const size_t used = pending.size();
    pending.resize(used + size_t(room) * outChannels);
    uint8_t* out = reinterpret_cast<uint8_t*>(pending.data() + used);
    const int produced = swr_convert(resampler.get(), &out, room, inputPlanes.data(), count);
    pending.resize(used + size_t(std::max(produced, 0)) * outChannels);
}

AudioFileDecoder::AudioFileDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioFileDecoder::~AudioFileDecoder() = default;

std::unique_ptr<AudioFileDecoder> AudioFileDecoder::open(const std::string& path) {
    quietFFmpeg();
    auto state = std::make_unique<State>();
    AVFormatContext* format = nullptr;
    // On failure FFmpeg frees the context itself; after success `state` owns it, so the later
    // early returns release everything.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return nullptr;
    state->format.reset(format);
    if (avformat_find_stream_info(format, nullptr) < 0) return nullptr;
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index < 0 || codec == nullptr) return nullptr;
    state->stream = format->streams[index];
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (int(i) != index) format->streams[i]->discard = AVDISCARD_ALL;

    state->codec.reset(avcodec_alloc_context3(codec));
    if (!state->codec || !state->frame || !state->packet) return nullptr;
    if (avcodec_parameters_to_context(state->codec.get(), state->stream->codecpar) < 0) return nullptr;
    state->codec->pkt_timebase = state->stream->time_base;
    if (avcodec_open2(state->codec.get(), codec, nullptr) < 0) return nullptr;
    state->sampleRate = state->codec->sample_rate;
    state->channels = state->codec->ch_layout.nb_channels;
    if (state->sampleRate <= 0 || state->channels <= 0) return nullptr;

    const AVRational perFrame{1, state->sampleRate};
    if (state->stream->start_time != AV_NOPTS_VALUE)
        state->startOffset = av_rescale_q(state->stream->start_time, state->stream->time_base, perFrame);
    if (state->stream->duration != AV_NOPTS_VALUE && state->stream->duration > 0)
        state->durationFrames = av_rescale_q(state->stream->duration, state->stream->time_base, perFrame);
    else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        state->durationFrames = av_rescale(format->duration, state->sampleRate, AV_TIME_BASE);
    state->outRate = state->sampleRate;
    state->outChannels = state->channels;
    return std::unique_ptr<AudioFileDecoder>(new AudioFileDecoder(std::move(state)));
}

int AudioFileDecoder::sampleRate() const { return state_->sampleRate; }
int AudioFileDecoder::channels() const { return state_->channels; }
int64_t AudioFileDecoder::durationFrames() const { return state_->durationFrames; }

bool AudioFileDecoder::setOutputFormat(int sampleRate, int channels) {
    if (sampleRate <= 0 || channels <= 0 || channels > 64) return false;
    state_->outRate = sampleRate;
    state_->outChannels = channels;
    // Converted frames still waiting are in the old format, so they go too; the next decoded frame
    // builds the new resampler.
    state_->resampler.reset();
    state_->pending.clear();
    state_->pendingRead = 0;
    return true;
}

bool AudioFileDecoder::seek(int64_t frame) {
    State& s = *state_;
    if (frame < 0) frame = 0;
    int64_t target = av_rescale_q(frame + s.startOffset, AVRational{1, s.sampleRate}, s.stream->time_base);
    // Both attempts ask for a point at or before the target, so that convertFrame can drop the
    // excess up to the exact frame.
    bool moved = av_seek_frame(s.format.get(), s.stream->index, target, AVSEEK_FLAG_BACKWARD) >= 0 ||
                 avformat_seek_file(s.format.get(), s.stream->index, INT64_MIN, target, target, 0) >= 0;
    if (!moved) return false;
    // Clears the codec's buffered frames and its drained state; without this it would take no
    // packets after having reached the end.
    avcodec_flush_buffers(s.codec.get());
    s.resampler.reset();
    s.pending.clear();
    s.pendingRead = 0;
    s.nextFrame = frame;
    s.skipUntil = frame;
    s.inputEnded = s.decoderEnded = s.flushed = false;
    return true;
}

long AudioFileDecoder::read(float* out, long maxFrames) {
    State& s = *state_;
    long done = 0;
    while (done < maxFrames) {
        // Counted in whole frames: 2048 floats with 512 read, in stereo, leave 768.
        const size_t available = (s.pending.size() - s.pendingRead) / size_t(s.outChannels);
        if (available > 0) {
            const size_t take = std::min<size_t>(available, size_t(maxFrames - done));
            std::memcpy(out + size_t(done) * s.outChannels, s.pending.data() + s.pendingRead,
                        take * s.outChannels * sizeof(float));
            s.pendingRead += take * s.outChannels;
            done += long(take);
            continue;
        }
        s.pending.clear();
        s.pendingRead = 0;
        if (s.decodeFrame()) {
            s.convertFrame();
            av_frame_unref(s.frame.get());
            continue;
        }
        // No resampler means nothing was converted, so nothing is held back. Otherwise the flush
        // repeats, up to 4096 frames a pass, until a pass yields none.
        if (s.flushed || !s.resampler) break;
        // What the resampler still holds at the end of the track.
        const int room = 4096;
        s.pending.resize(size_t(room) * s.outChannels);
        uint8_t* buffer = reinterpret_cast<uint8_t*>(s.pending.data());
        const int produced = swr_convert(s.resampler.get(), &buffer, room, nullptr, 0);
        s.pending.resize(size_t(std::max(produced, 0)) * s.outChannels);
        s.flushed = produced <= 0;
    }
    return done;
}

}  // namespace platform
