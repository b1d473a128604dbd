#include "platform/mediafile/AudioDecoder.h"

#include <algorithm>
#include <vector>

extern "C" {
#include <libavutil/opt.h>
}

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

}  // namespace

struct AudioDecoder::State {
    PcmFormat format;
    InputFormat input;
    int streamIndex = 0;
    CodecContext decoder;
    Resampler resampler;
    AudioFifo fifo;
    Frame frame{av_frame_alloc()};
    Packet packet{av_packet_alloc()};
    // What the resampler was set up for; a change mid-stream sets it up anew.
    AVSampleFormat inFormat = AV_SAMPLE_FMT_NONE;
    int inRate = 0;
    AVChannelLayout inLayout{};
    bool demuxEnded = false;
    bool decoderDrained = false;
    bool ended = false;
    bool failed = false;

    ~State() { av_channel_layout_uninit(&inLayout); }

    bool setUpResampler(const AVFrame* decoded) {
        AVChannelLayout layout{};
        if (decoded->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || decoded->ch_layout.nb_channels == 0)
            av_channel_layout_default(&layout, decoded->ch_layout.nb_channels > 0
                                                   ? decoded->ch_layout.nb_channels
                                                   : 1);
        else
            av_channel_layout_copy(&layout, &decoded->ch_layout);
        bool same = resampler && inFormat == decoded->format && inRate == decoded->sample_rate &&
                    av_channel_layout_compare(&inLayout, &layout) == 0;
        if (same) {
            av_channel_layout_uninit(&layout);
            return true;
        }
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, format.channels);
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

    bool convertIntoFifo(const uint8_t** input, int inputSamples) {
        int room = swr_get_out_samples(resampler.get(), inputSamples);
        if (room < 0) return false;
        if (room == 0) return true;
        if (av_audio_fifo_realloc(fifo.get(), av_audio_fifo_size(fifo.get()) + room) < 0) return false;
        uint8_t** planes = nullptr;
        if (av_samples_alloc_array_and_samples(&planes, nullptr, format.channels, room,
                                               avSampleFormat(format.sampleFormat), 0) < 0)
            return false;
        int produced = swr_convert(resampler.get(), planes, room, input, inputSamples);
        bool ok = produced >= 0 &&
                  av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(planes), produced) == produced;
        av_freep(&planes[0]);
        av_freep(&planes);
        return ok;
    }

    void drainResampler() {
        if (!convertIntoFifo(nullptr, 0)) failed = true;
    }

    // Decodes until the fifo holds something new or the track has ended.
    void decodeMore() {
        while (!failed && !ended) {
            int status = avcodec_receive_frame(decoder.get(), frame.get());
            if (status == 0) {
                bool ok = setUpResampler(frame.get()) &&
                          convertIntoFifo(const_cast<const uint8_t**>(frame->extended_data),
                                          frame->nb_samples);
                av_frame_unref(frame.get());
                if (!ok) failed = true;
                return;
            }
            if (status == AVERROR_EOF) {
                if (resampler) drainResampler();
                ended = true;
                return;
            }
            if (status != AVERROR(EAGAIN)) {
                failed = true;
                return;
            }
            if (demuxEnded) {
                // A decoder that wants input after the flush has nothing more.
                if (decoderDrained) {
                    ended = true;
                    return;
                }
                avcodec_send_packet(decoder.get(), nullptr);
                decoderDrained = true;
                continue;
            }
            status = av_read_frame(input.get(), packet.get());
            if (status < 0) {
                demuxEnded = true;
                continue;
            }
            if (packet->stream_index == streamIndex) {
                // A damaged packet is skipped, as players do.
                avcodec_send_packet(decoder.get(), packet.get());
            }
            av_packet_unref(packet.get());
        }
    }
};

AudioDecoder::AudioDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioDecoder::~AudioDecoder() = default;

std::unique_ptr<AudioDecoder> AudioDecoder::open(const std::string& path, int streamIndex,
                                                 const PcmFormat& format) {
    if (format.sampleRate <= 0 || format.channels <= 0) return nullptr;
    auto state = std::make_unique<State>();
    state->format = format;
    state->input = openInput(path);
    if (!state->input || streamIndex < 0 || unsigned(streamIndex) >= state->input->nb_streams)
        return nullptr;
    AVStream* stream = state->input->streams[streamIndex];
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) return nullptr;
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return nullptr;
    state->decoder.reset(avcodec_alloc_context3(codec));
    if (!state->decoder || avcodec_parameters_to_context(state->decoder.get(), stream->codecpar) < 0 ||
        avcodec_open2(state->decoder.get(), codec, nullptr) < 0)
        return nullptr;
    // The other streams are never read.
    for (unsigned i = 0; i < state->input->nb_streams; ++i)
        if (int(i) != streamIndex) state->input->streams[i]->discard = AVDISCARD_ALL;
    state->streamIndex = streamIndex;
    state->fifo.reset(av_audio_fifo_alloc(avSampleFormat(format.sampleFormat), format.channels, 4096));
    if (!state->fifo || !state->frame || !state->packet) return nullptr;
    return std::unique_ptr<AudioDecoder>(new AudioDecoder(std::move(state)));
}

const PcmFormat& AudioDecoder::format() const { return state_->format; }

long AudioDecoder::read(uint8_t* const* planes, long maxSamples) {
    State& s = *state_;
    long done = 0;
    while (done < maxSamples) {
        int available = av_audio_fifo_size(s.fifo.get());
        if (available > 0) {
            int take = int(std::min<long>(available, maxSamples - done));
            int bytesPerSample = av_get_bytes_per_sample(avSampleFormat(s.format.sampleFormat));
            bool planar = s.format.sampleFormat == PcmSampleFormat::Float32Planar;
            int channelsInPlane = planar ? 1 : s.format.channels;
            std::vector<void*> target(planar ? s.format.channels : 1);
            for (size_t p = 0; p < target.size(); ++p)
                target[p] = planes[p] + size_t(done) * bytesPerSample * channelsInPlane;
            if (av_audio_fifo_read(s.fifo.get(), target.data(), take) != take) return -1;
            done += take;
            continue;
        }
        if (s.failed) return done > 0 ? done : -1;
        if (s.ended) break;
        s.decodeMore();
    }
    return done;
}

}  // namespace platform
