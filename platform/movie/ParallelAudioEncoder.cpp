#include "platform/movie/ParallelAudioEncoder.h"

#include <algorithm>

#include "platform/movie/AudioTrackEncoder.h"
#include "platform/movie/EncoderSetup.h"

namespace platform {

using namespace ffmpeg;

struct ParallelAudioEncoder::Stretch {
    std::unique_ptr<AudioTrackEncoder> encoder;
    int64_t keepFrom = INT64_MIN, keepTo = INT64_MAX;  // packet times kept
    std::vector<Packet> packets;
    bool ended = false;
    bool failed = false;
};

namespace {

// Frames of overlap before and after a stretch, and the shortest stretch worth an encoder.
constexpr int64_t kLeadFrames = 2;
constexpr int64_t kTrailFrames = 2;
constexpr int64_t kMinimumStretchFrames = 96;

}  // namespace

std::unique_ptr<ParallelAudioEncoder> ParallelAudioEncoder::start(const EncoderSettings& settings,
                                                                  CodecContext first, std::vector<AudioPiece> pieces,
                                                                  std::string& error) {
    std::unique_ptr<ParallelAudioEncoder> audio(new ParallelAudioEncoder());
    int64_t length = AudioTrackEncoder::trackLength(pieces);
    int64_t frame = first->frame_size > 0 ? first->frame_size : 0;
    int64_t delay = first->initial_padding;
    // Stretches only for the MDCT codecs whose frames overlap by one frame (AAC).
    size_t count = 1;
    if (first->codec_id == AV_CODEC_ID_AAC && frame > 0 && delay == frame) {
        size_t processors = std::max(1u, std::thread::hardware_concurrency());
        count = size_t(std::max<int64_t>(1, std::min<int64_t>(int64_t(processors),
                                                               length / (frame * kMinimumStretchFrames))));
    }
    // Stretch boundaries fall on frame boundaries.
    int64_t frames = (length + frame - 1) / std::max<int64_t>(frame, 1);
    int64_t stretchFrames = count > 1 ? (frames + int64_t(count) - 1) / int64_t(count) : frames;
    for (size_t k = 0; k < count; ++k) {
        CodecContext encoder = k == 0 ? std::move(first) : OpenAudioEncoder(settings, true, error);
        if (!encoder) return nullptr;
        auto stretch = std::make_unique<Stretch>();
        int64_t begin = 0, end = -1;
        if (count > 1) {
            int64_t from = int64_t(k) * stretchFrames * frame, to = int64_t(k + 1) * stretchFrames * frame;
            begin = std::max<int64_t>(0, from - delay - kLeadFrames * frame);
            end = k + 1 < count ? to + kTrailFrames * frame : -1;
            if (k > 0) stretch->keepFrom = from - delay;
            if (k + 1 < count) stretch->keepTo = to - delay;
        }
        if (k == 0) audio->context_ = encoder.get();
        stretch->encoder = std::make_unique<AudioTrackEncoder>(std::move(encoder), pieces, begin, end);
        if (!stretch->encoder->ready()) {
            error = "audio encoder '" + settings.encoder + "' takes samples in a format the decoders do not give";
            return nullptr;
        }
        audio->stretches_.push_back(std::move(stretch));
    }
    for (auto& stretch : audio->stretches_) {
        Stretch* s = stretch.get();
        audio->threads_.emplace_back([encoder = audio.get(), s] { encoder->run(*s); });
    }
    return audio;
}

ParallelAudioEncoder::~ParallelAudioEncoder() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
    }
    for (std::thread& thread : threads_) thread.join();
}

void ParallelAudioEncoder::run(Stretch& stretch) {
    Packet packet(av_packet_alloc());
    bool ok = packet != nullptr;
    std::vector<Packet> kept;
    while (ok) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (cancelled_) break;
        }
        if (!stretch.encoder->next(packet.get())) {
            ok = !stretch.encoder->failed();
            break;
        }
        if (packet->pts >= stretch.keepFrom && packet->pts < stretch.keepTo) {
            Packet copy(av_packet_alloc());
            if (!copy) {
                ok = false;
                break;
            }
            av_packet_move_ref(copy.get(), packet.get());
            kept.push_back(std::move(copy));
        } else {
            av_packet_unref(packet.get());
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    stretch.packets = std::move(kept);
    stretch.failed = !ok;
    stretch.ended = true;
    ended_.notify_all();
}

bool ParallelAudioEncoder::next(AVPacket* packet) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!failed_ && current_ < stretches_.size()) {
        Stretch& stretch = *stretches_[current_];
        ended_.wait(lock, [&] { return stretch.ended; });
        if (stretch.failed) {
            failed_ = true;
            break;
        }
        if (taken_ < stretch.packets.size()) {
            av_packet_move_ref(packet, stretch.packets[taken_++].get());
            return true;
        }
        stretch.packets.clear();
        ++current_;
        taken_ = 0;
    }
    return false;
}

}  // namespace platform
