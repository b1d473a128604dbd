#include "platform/mediafile/AudioDecoder.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "platform/ffmpeg/FFmpegSupport.h"

namespace platform {

using namespace ffmpeg;

namespace {

AVSampleFormat avSampleFormat(PcmSampleFormat format) {
    switch (format) {
        case PcmSampleFormat::Signed16: return AV_SAMPLE_FMT_S16;
        case PcmSampleFormat::Float32: return AV_SAMPLE_FMT_FLT;
        case PcmSampleFormat::Float32Planar: return AV_SAMPLE_FMT_FLTP;
    }
    return AV_SAMPLE_FMT_FLTP;
}

// The resampler takes at most 64 channels.
bool usable(const PcmFormat& format) {
    return format.sampleRate > 0 && format.channels > 0 && format.channels <= 64 &&
           (format.channelLayout == 0 || av_popcount64(format.channelLayout) == format.channels);
}

// The layout of a format's channels, for the resampler.
void layoutOf(const PcmFormat& format, AVChannelLayout* layout) {
    if (format.channelLayout == 0 || av_channel_layout_from_mask(layout, format.channelLayout) < 0)
        av_channel_layout_default(layout, format.channels);
}

// A decoded frame's own layout; one a file does not tell is the usual one
// for the count, as FFmpeg guesses it.
void layoutOf(const AVChannelLayout& given, AVChannelLayout* layout) {
    if (given.order == AV_CHANNEL_ORDER_UNSPEC || given.nb_channels == 0 ||
        av_channel_layout_copy(layout, &given) < 0)
        av_channel_layout_default(layout, given.nb_channels > 0 ? given.nb_channels : 1);
}

// Frames a decoder needs before a seek's target to give what it gives there
// when decoding from the start. Sixteen codec frames cover MP3's bit
// reservoir at the lowest bit rates and the overlap of transform codecs.
int64_t prerollFor(const AVCodecParameters* parameters) {
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters->codec_id);
    if (descriptor && (descriptor->props & (AV_CODEC_PROP_LOSSLESS | AV_CODEC_PROP_LOSSY)) == AV_CODEC_PROP_LOSSLESS)
        return 0;
    const int64_t codecFrame = parameters->frame_size > 0 ? parameters->frame_size : 1024;
    return std::max<int64_t>(parameters->seek_preroll, 16 * codecFrame);
}

// Where the track's last packet ends, in its time base, for containers that
// tell only their own duration (Matroska): read from ever earlier points
// before the file's end until the track's packets show up. Its own input, so
// that the decoder's starts as opened.
int64_t trackEnd(const std::string& path, int streamIndex) {
    InputFormat input = OpenInput(path);
    if (!input || input->duration == AV_NOPTS_VALUE || input->duration <= 0) return AV_NOPTS_VALUE;
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (int(i) != streamIndex) input->streams[i]->discard = AVDISCARD_ALL;
    Packet packet(av_packet_alloc());
    if (!packet) return AV_NOPTS_VALUE;
    const int64_t fileStart = input->start_time != AV_NOPTS_VALUE ? input->start_time : 0;
    for (int64_t back = AV_TIME_BASE;; back *= 4) {
        const int64_t from = input->duration > back ? fileStart + input->duration - back : INT64_MIN;
        if (from != INT64_MIN && avformat_seek_file(input.get(), -1, INT64_MIN, from, from, 0) < 0) return AV_NOPTS_VALUE;
        if (from == INT64_MIN && avformat_seek_file(input.get(), -1, INT64_MIN, fileStart, fileStart, 0) < 0)
            return AV_NOPTS_VALUE;
        int64_t end = AV_NOPTS_VALUE;
        int failures = 0;
        for (;;) {
            const int status = av_read_frame(input.get(), packet.get());
            if (status < 0) {
                if (status == AVERROR_EOF || avio_feof(input->pb) || ++failures > 1000) break;
                continue;
            }
            failures = 0;
            if (packet->stream_index == streamIndex && packet->pts != AV_NOPTS_VALUE)
                end = std::max(end, packet->pts + std::max<int64_t>(packet->duration, 0));
            av_packet_unref(packet.get());
        }
        if (end != AV_NOPTS_VALUE || from == INT64_MIN) return end;
    }
}

}  // namespace

struct AudioDecoder::State {
    InputFormat input;
    AVStream* stream = nullptr;
    const AVCodec* codec = nullptr;
    CodecContext decoder;
    bool fed = false;  // the decoder has had a packet since it was made
    Frame frame{av_frame_alloc()};
    Packet packet{av_packet_alloc()};
    int trackRate = 0;
    int trackChannels = 0;
    int64_t durationFrames = 0;
    int64_t startOffset = 0;  // the stream's first timestamp, in frames
    int64_t prerollFrames = 0;  // decoded before a seek's target, and dropped

    PcmFormat format;
    int planeCount = 1;     // planes that read() fills
    size_t sampleBytes = 0; // one sample of every channel in a plane
    Resampler resampler;
    // What the resampler was set up for; a change mid-stream sets it up anew.
    AVSampleFormat inFormat = AV_SAMPLE_FMT_NONE;
    int inRate = 0;
    AVChannelLayout inLayout{};

    // Converted samples not yet read, a buffer per plane that only grows, so
    // that steady decoding allocates nothing.
    std::vector<std::vector<uint8_t>> pending;
    int pendingStart = 0;
    int pendingEnd = 0;
    std::vector<uint8_t*> outPlanes;
    std::vector<const uint8_t*> inPlanes;

    // After a seek: where the next decoded frame lies and what comes before
    // the target, both in frames at the track's rate.
    bool positioned = false;
    int64_t nextFrame = 0;
    int64_t skipUntil = 0;
    int64_t packetsBefore = INT64_MIN;  // packets that end before it are not decoded

    bool demuxEnded = false;
    int readFailures = 0;  // in a row
    static constexpr int kReadFailuresAtMost = 1000;
    bool decoderDrained = false;
    bool ended = false;
    bool failed = false;

    ~State() { av_channel_layout_uninit(&inLayout); }

    // A decoder in its initial state: a flushed one keeps some of its state
    // (AAC's noise generator), so a decoder made anew is what decodes the
    // start of the track as it decoded it first.
    bool openDecoder() {
        fed = false;
        decoder.reset(avcodec_alloc_context3(codec));
        if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) return false;
        decoder->pkt_timebase = stream->time_base;
        return avcodec_open2(decoder.get(), codec, nullptr) >= 0;
    }

    static std::unique_ptr<State> openTrack(const std::string& path, int streamIndex) {
        auto state = std::make_unique<State>();
        state->input = OpenInput(path);
        if (!state->input || !state->frame || !state->packet) return nullptr;
        AVFormatContext* input = state->input.get();
        const AVCodec* codec = nullptr;
        if (streamIndex == kBestAudioTrack) {
            streamIndex = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
            if (streamIndex < 0) return nullptr;
        } else {
            if (streamIndex < 0 || unsigned(streamIndex) >= input->nb_streams) return nullptr;
            const AVCodecParameters* parameters = input->streams[streamIndex]->codecpar;
            if (parameters->codec_type != AVMEDIA_TYPE_AUDIO) return nullptr;
            codec = avcodec_find_decoder(parameters->codec_id);
        }
        if (!codec) return nullptr;
        AVStream* stream = input->streams[streamIndex];
        state->stream = stream;
        state->codec = codec;
        if (!state->openDecoder()) return nullptr;
        // The other streams are never read.
        for (unsigned i = 0; i < input->nb_streams; ++i)
            if (int(i) != streamIndex) input->streams[i]->discard = AVDISCARD_ALL;
        state->prerollFrames = prerollFor(stream->codecpar);
        state->trackRate = std::max(state->decoder->sample_rate, 0);
        state->trackChannels = std::max(state->decoder->ch_layout.nb_channels, 0);
        if (state->trackRate > 0) {
            const AVRational perFrame{1, state->trackRate};
            if (stream->start_time != AV_NOPTS_VALUE)
                state->startOffset = av_rescale_q(stream->start_time, stream->time_base, perFrame);
            const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
            int64_t end = AV_NOPTS_VALUE;
            if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
                state->durationFrames = av_rescale_q(stream->duration, stream->time_base, perFrame);
            else if ((end = trackEnd(path, streamIndex)) != AV_NOPTS_VALUE && end > start)
                state->durationFrames = av_rescale_q(end - start, stream->time_base, perFrame);
            else if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
                state->durationFrames = av_rescale(input->duration, state->trackRate, AV_TIME_BASE);
        }
        return state;
    }

    void useFormat(const PcmFormat& wanted) {
        format = wanted;
        const bool planar = format.sampleFormat == PcmSampleFormat::Float32Planar;
        planeCount = planar ? format.channels : 1;
        sampleBytes = size_t(av_get_bytes_per_sample(avSampleFormat(format.sampleFormat))) *
                      size_t(planar ? 1 : format.channels);
        pending.resize(size_t(planeCount));
        outPlanes.resize(size_t(planeCount));
        resampler.reset();
        pendingStart = pendingEnd = 0;
    }

    bool setUpResampler(const AVFrame* decoded) {
        AVChannelLayout layout{};
        layoutOf(decoded->ch_layout, &layout);
        bool same = resampler && inFormat == decoded->format && inRate == decoded->sample_rate &&
                    av_channel_layout_compare(&inLayout, &layout) == 0;
        if (same) {
            av_channel_layout_uninit(&layout);
            return true;
        }
        AVChannelLayout outLayout{};
        layoutOf(format, &outLayout);
        SwrContext* context = nullptr;
        int status = swr_alloc_set_opts2(&context, &outLayout, avSampleFormat(format.sampleFormat),
                                         format.sampleRate, &layout, AVSampleFormat(decoded->format),
                                         decoded->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&outLayout);
        Resampler fresh(context);
        if (status < 0 || swr_init(fresh.get()) < 0) {
            av_channel_layout_uninit(&layout);
            return false;
        }
        // Whatever the old resampler still holds goes out first.
        if (resampler) drainResampler();
        resampler = std::move(fresh);
        inFormat = AVSampleFormat(decoded->format);
        inRate = decoded->sample_rate;
        av_channel_layout_uninit(&inLayout);
        inLayout = layout;
        return true;
    }

    // Appends to `pending` what the resampler makes of the input.
    bool convert(const uint8_t** input, int inputSamples) {
        int room = swr_get_out_samples(resampler.get(), inputSamples);
        if (room < 0) return false;
        if (room == 0) return true;
        const size_t needed = size_t(pendingEnd + room) * sampleBytes;
        for (int p = 0; p < planeCount; ++p) {
            std::vector<uint8_t>& plane = pending[size_t(p)];
            if (plane.size() < needed) plane.resize(needed);
            outPlanes[size_t(p)] = plane.data() + size_t(pendingEnd) * sampleBytes;
        }
        int produced = swr_convert(resampler.get(), outPlanes.data(), room, input, inputSamples);
        if (produced < 0) return false;
        pendingEnd += produced;
        return true;
    }

    void drainResampler() {
        for (;;) {
            const int before = pendingEnd;
            if (!convert(nullptr, 0)) {
                failed = true;
                return;
            }
            if (pendingEnd == before) return;
        }
    }

    // The frames at the start of `decoded` that lie before a seek's target.
    int framesToDrop(const AVFrame* decoded) {
        if (!positioned) return 0;
        int64_t start = nextFrame;
        if (decoded->best_effort_timestamp != AV_NOPTS_VALUE && decoded->sample_rate > 0)
            start = av_rescale_q(decoded->best_effort_timestamp, stream->time_base,
                                 AVRational{1, decoded->sample_rate}) -
                    startOffset;
        nextFrame = start + decoded->nb_samples;
        if (start >= skipUntil) return 0;
        return int(std::min<int64_t>(skipUntil - start, decoded->nb_samples));
    }

    bool convertFrame(const AVFrame* decoded, int skip) {
        if (skip == 0)
            return convert(const_cast<const uint8_t**>(decoded->extended_data), decoded->nb_samples);
        const AVSampleFormat sampleFormat = AVSampleFormat(decoded->format);
        const int channels = decoded->ch_layout.nb_channels;
        const bool planar = av_sample_fmt_is_planar(sampleFormat) != 0;
        const size_t stride = size_t(av_get_bytes_per_sample(sampleFormat)) * size_t(planar ? 1 : channels);
        inPlanes.resize(size_t(planar ? channels : 1));
        for (size_t p = 0; p < inPlanes.size(); ++p)
            inPlanes[p] = decoded->extended_data[p] + size_t(skip) * stride;
        return convert(inPlanes.data(), decoded->nb_samples - skip);
    }

    bool endsBefore(const AVPacket* p, int64_t limit) const {
        if (limit == INT64_MIN || p->pts == AV_NOPTS_VALUE) return false;
        const AVRational perFrame{1, trackRate};
        return av_rescale_q(p->pts + p->duration, stream->time_base, perFrame) - startOffset < limit;
    }

    // Decodes until `pending` holds something new or the track has ended. A
    // packet that does not decode is lost and the next one decoded: only the
    // end of the file ends the track.
    void decodeMore() {
        bool decodeFailed = false;
        while (!failed && !ended) {
            int status = decodeFailed ? AVERROR(EAGAIN) : avcodec_receive_frame(decoder.get(), frame.get());
            if (status == 0) {
                const int skip = framesToDrop(frame.get());
                const bool dropped = skip > 0 && skip == frame->nb_samples;
                bool ok = dropped || (setUpResampler(frame.get()) && convertFrame(frame.get(), skip));
                av_frame_unref(frame.get());
                if (!ok) failed = true;
                return;
            }
            if (status == AVERROR_EOF || (status != AVERROR(EAGAIN) && decoderDrained)) {
                if (resampler) drainResampler();
                ended = true;
                return;
            }
            // A failed packet is gone; the decoder takes the next one before
            // it is asked again.
            decodeFailed = status != AVERROR(EAGAIN);
            if (demuxEnded) {
                // A decoder that wants input after the flush has nothing more.
                if (decoderDrained) {
                    ended = true;
                    return;
                }
                fed = true;
                avcodec_send_packet(decoder.get(), nullptr);
                decoderDrained = true;
                decodeFailed = false;
                continue;
            }
            status = av_read_frame(input.get(), packet.get());
            if (status < 0) {
                // Damaged container data is passed over; the end, or data
                // that stays unreadable, ends the input.
                if (status == AVERROR_EOF || avio_feof(input->pb) || ++readFailures > kReadFailuresAtMost)
                    demuxEnded = true;
                continue;
            }
            readFailures = 0;
            if (packet->stream_index == stream->index && !endsBefore(packet.get(), packetsBefore)) {
                fed = true;
                if (avcodec_send_packet(decoder.get(), packet.get()) >= 0) decodeFailed = false;
            }
            av_packet_unref(packet.get());
        }
    }
};

AudioDecoder::AudioDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioDecoder::~AudioDecoder() = default;

std::unique_ptr<AudioDecoder> AudioDecoder::open(const std::string& path, int streamIndex,
                                                 const PcmFormat& format) {
    if (!usable(format)) return nullptr;
    auto state = State::openTrack(path, streamIndex);
    if (!state) return nullptr;
    state->useFormat(format);
    return std::unique_ptr<AudioDecoder>(new AudioDecoder(std::move(state)));
}

std::unique_ptr<AudioDecoder> AudioDecoder::open(const std::string& path, int streamIndex) {
    auto state = State::openTrack(path, streamIndex);
    if (!state) return nullptr;
    PcmFormat own{state->trackRate, state->trackChannels, PcmSampleFormat::Float32};
    const AVChannelLayout& layout = state->decoder->ch_layout;
    if (layout.order == AV_CHANNEL_ORDER_NATIVE && layout.nb_channels == own.channels)
        own.channelLayout = layout.u.mask;
    if (!usable(own)) return nullptr;
    state->useFormat(own);
    return std::unique_ptr<AudioDecoder>(new AudioDecoder(std::move(state)));
}

const PcmFormat& AudioDecoder::format() const { return state_->format; }

bool AudioDecoder::setFormat(const PcmFormat& format) {
    if (!usable(format)) return false;
    state_->useFormat(format);
    return true;
}

int AudioDecoder::trackSampleRate() const { return state_->trackRate; }
int AudioDecoder::trackChannels() const { return state_->trackChannels; }
int64_t AudioDecoder::durationFrames() const { return state_->durationFrames; }

bool AudioDecoder::seek(int64_t frame) {
    State& s = *state_;
    if (s.trackRate <= 0) return false;
    if (frame < 0) frame = 0;
    // A lossy decoder's output depends on the packets before (overlapping
    // transforms, MP3's bit reservoir): decoding starts that much earlier and
    // what comes before the target is dropped. Before the start means the
    // first packet, whose decoding also drops the encoder's priming samples.
    const int64_t from = frame - s.prerollFrames;
    const AVRational perFrame{1, s.trackRate};
    auto timestampOf = [&](int64_t trackFrame) {
        return av_rescale_q(trackFrame + s.startOffset, perFrame, s.stream->time_base);
    };
    auto seekTo = [&](int64_t timestamp) {
        return av_seek_frame(s.input.get(), s.stream->index, timestamp, AVSEEK_FLAG_BACKWARD) >= 0 ||
               avformat_seek_file(s.input.get(), s.stream->index, INT64_MIN, timestamp, timestamp, 0) >= 0 ||
               // Some demuxers refuse a time before the first packet; the
               // first is then where the stream's time begins.
               (timestamp < 0 && av_seek_frame(s.input.get(), s.stream->index, 0, AVSEEK_FLAG_BACKWARD) >= 0);
    };
    s.resampler.reset();  // what it holds comes from before the seek
    s.pendingStart = s.pendingEnd = 0;
    // Where the container's times may jump (Ogg, MPEG-TS), its seeks land at
    // estimated times; those files, and a container that cannot seek to the
    // time, are read from the start, up to the packets the decoder needs.
    bool fromStart = (s.input->iformat->flags & AVFMT_TS_DISCONT) != 0;
    if (!fromStart && !seekTo(timestampOf(from))) fromStart = true;
    if (fromStart && !seekTo(timestampOf(-s.prerollFrames))) {
        // Nothing decodes until a seek succeeds: what would come is from
        // where the decoder stood, not from `frame`.
        s.failed = true;
        return false;
    }
    // One that has decoded nothing yet is in its initial state already, and
    // is kept: the memory it holds stays with the thread that opened it.
    if (s.fed && !s.openDecoder()) {
        s.failed = true;
        return false;
    }
    s.positioned = true;
    s.nextFrame = std::max<int64_t>(from, 0);
    s.packetsBefore = fromStart ? from : INT64_MIN;
    s.skipUntil = frame;
    s.demuxEnded = s.decoderDrained = s.ended = s.failed = false;
    s.readFailures = 0;
    return true;
}

long AudioDecoder::read(uint8_t* const* planes, long maxSamples) {
    State& s = *state_;
    assert(maxSamples >= 0);
    long done = 0;
    while (done < maxSamples) {
        const int available = s.pendingEnd - s.pendingStart;
        if (available > 0) {
            assert(planes != nullptr);
            const int take = int(std::min<long>(available, maxSamples - done));
            for (int p = 0; p < s.planeCount; ++p)
                std::memcpy(planes[p] + size_t(done) * s.sampleBytes,
                            s.pending[size_t(p)].data() + size_t(s.pendingStart) * s.sampleBytes,
                            size_t(take) * s.sampleBytes);
            s.pendingStart += take;
            done += take;
            continue;
        }
        s.pendingStart = s.pendingEnd = 0;
        if (s.failed) return done > 0 ? done : -1;
        if (s.ended) break;
        s.decodeMore();
    }
    return done;
}

}  // namespace platform
