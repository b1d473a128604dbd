/*
 * Splits the audio track into stretches, encodes them on worker threads and hands out their
 * packets as one continuous track. start() maps each stretch to an encoding, which several
 * stretches may share, and sets the jobs going. Each job fills its own packet list, which next()
 * reads only after waiting for that job. next() then walks the stretches in order, moves shared
 * packets to their place in time and releases an encoding after its last user.
 */
#include "platform/movie/ParallelAudioEncoder.h"

#include <algorithm>

#include "platform/movie/AudioTrackEncoder.h"
#include "platform/movie/EncoderSetup.h"

namespace platform {

using namespace ffmpeg;

struct ParallelAudioEncoder::Encoding {
    size_t stretch = 0;      // the stretch it encodes
    size_t lastUser = 0;     // the last stretch that takes its packets
    std::unique_ptr<AudioTrackEncoder> encoder;
    std::vector<Packet> packets;
    // Set once the job is known to have ended; until then `packets` is the worker's.
    bool waited = false;
};

std::unique_ptr<ParallelAudioEncoder> ParallelAudioEncoder::start(const EncoderSettings& settings,
                                                                  CodecContext first, std::vector<AudioPiece> pieces,
                                                                  size_t threads, std::string& error) {
    std::unique_ptr<ParallelAudioEncoder> audio(new ParallelAudioEncoder());
    audio->stretches_ = PlanAudioStretches(pieces, first->codec_id == AV_CODEC_ID_AAC ? first->frame_size : 0,
                                           first->initial_padding, threads);
    audio->encodingOf_.resize(audio->stretches_.size());
    for (size_t k = 0; k < audio->stretches_.size(); ++k) {
        // A shared encoding must come from an earlier stretch, whose entry is already filled in.
        // With `encodedBy` 0, 1, 1, 3 there are three encodings, `encodingOf_` becomes 0, 1, 1, 2
        // and their last users are stretches 0, 2 and 3.
        size_t by = audio->stretches_[k].encodedBy;
        if (by == k) {
            audio->encodings_.push_back(std::make_unique<Encoding>());
            audio->encodings_.back()->stretch = k;
            audio->encodingOf_[k] = audio->encodings_.size() - 1;
        } else {
            audio->encodingOf_[k] = audio->encodingOf_[by];
        }
        audio->encodings_[audio->encodingOf_[k]]->lastUser = k;
    }
    // Taken before `first` is moved into the first encoding: the move changes the owner, not the
    // address.
    audio->context_ = first.get();
    for (size_t i = 0; i < audio->encodings_.size(); ++i) {
        Encoding& encoding = *audio->encodings_[i];
        const AudioStretch& stretch = audio->stretches_[encoding.stretch];
        CodecContext context = i == 0 ? std::move(first) : OpenAudioEncoder(settings, true, error);
        if (!context) return nullptr;
        encoding.encoder =
            std::make_unique<AudioTrackEncoder>(std::move(context), pieces, stretch.begin, stretch.end);
        if (!encoding.encoder->ready()) {
            error = "audio encoder '" + settings.encoder + "' takes samples in a format the decoders do not give";
            return nullptr;
        }
    }
    // The stretches' encodings all run at once: each stretch is one thread's share.
    std::vector<InOrderWorkers::Job> jobs;
    // The jobs hold plain pointers, which stay good because the encoder and each encoding sit
    // behind a unique_ptr, even when `audio` is returned.
    for (auto& encoding : audio->encodings_)
        jobs.push_back([encoder = audio.get(), e = encoding.get()](const std::atomic<bool>& stopping) {
            return encoder->encode(*e, stopping);
        });
    size_t count = jobs.size();
    audio->workers_ = std::make_unique<InOrderWorkers>(std::move(jobs), count, count);
    return audio;
}

ParallelAudioEncoder::~ParallelAudioEncoder() = default;

bool ParallelAudioEncoder::encode(Encoding& encoding, const std::atomic<bool>& stopping) {
    const AudioStretch& stretch = stretches_[encoding.stretch];
    Packet packet(av_packet_alloc());
    if (!packet) return false;
    while (!stopping) {
        if (!encoding.encoder->next(packet.get())) return !encoding.encoder->failed();
        // The range is half open: with 1024 to 4096 kept, a packet at 1024 stays and one at 4096
        // is dropped.
        if (packet->pts >= stretch.keepFrom && packet->pts < stretch.keepTo) {
            Packet copy(av_packet_alloc());
            if (!copy) return false;
            av_packet_move_ref(copy.get(), packet.get());
            encoding.packets.push_back(std::move(copy));
        } else {
            av_packet_unref(packet.get());
        }
    }
    // Stopped before its end, the encoding counts as failed, so a partial list is never taken for
    // a whole one.
    return false;
}

bool ParallelAudioEncoder::next(AVPacket* packet) {
    while (!failed_ && current_ < stretches_.size()) {
        size_t index = encodingOf_[current_];
        Encoding& encoding = *encodings_[index];
        // A shared encoding is waited for once, by its first user.
        if (!encoding.waited && !workers_->wait(index)) {
            failed_ = true;
            break;
        }
        encoding.waited = true;
        if (taken_ < encoding.packets.size()) {
            AVPacket* source = encoding.packets[taken_++].get();
            // Only the last user may take the packet itself; an earlier one takes a reference, as
            // a later stretch still needs the stored packet with its times unshifted.
            if (encoding.lastUser == current_) av_packet_move_ref(packet, source);
            else if (av_packet_ref(packet, source) < 0) break;
            // A stretch taking another's packets lies that much later in the track.
            int64_t shift = stretches_[current_].begin - stretches_[encoding.stretch].begin;
            if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift;
            if (packet->dts != AV_NOPTS_VALUE) packet->dts += shift;
            return true;
        }
        if (encoding.lastUser == current_) {
            encoding.packets.clear();
            workers_->release(index);
        }
        ++current_;
        taken_ = 0;
    }
    // Leaving the loop before the last stretch is a failure too, as when a packet could not be
    // referenced.
    failed_ = failed_ || current_ < stretches_.size();
    return false;
}

}  // namespace platform
