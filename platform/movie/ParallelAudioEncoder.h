// The export's audio track encoded in stretches side by side (see
// AudioStretchPlan.h), so that a long track takes the time of a short one.
// Packets outside a stretch's kept times are dropped.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/ffmpeg/FFmpegSupport.h"
#include "platform/movie/AudioStretchPlan.h"
#include "platform/movie/AudioTimeline.h"
#include "platform/movie/ExportProfile.h"
#include "platform/movie/InOrderWorkers.h"

namespace platform {

class ParallelAudioEncoder {
public:
    // `first` is an encoder opened with `settings`; up to `threads`
    // stretches are encoded at once. Null with `error` set when another
    // encoder cannot be opened, or the encoder's sample format cannot be made.
    static std::unique_ptr<ParallelAudioEncoder> start(const EncoderSettings& settings, ffmpeg::CodecContext first,
                                                       std::vector<AudioPiece> pieces, size_t threads,
                                                       std::string& error);
    // Stops the encodings still running and waits for them.
    ~ParallelAudioEncoder();

    // The first stretch's encoder: the stream's parameters.
    AVCodecContext* context() const { return context_; }
    // The next packet in time order, times in the encoder's time base; false
    // at the end or on failure (see failed()).
    bool next(AVPacket* packet);
    bool failed() const { return failed_; }

private:
    struct Encoding;
    ParallelAudioEncoder() = default;
    bool encode(Encoding& encoding, const std::atomic<bool>& stopping);

    std::vector<AudioStretch> stretches_;
    std::vector<size_t> encodingOf_;  // per stretch
    std::vector<std::unique_ptr<Encoding>> encodings_;
    AVCodecContext* context_ = nullptr;
    std::unique_ptr<InOrderWorkers> workers_;  // one job per encoding; last, so that it stops first
    size_t current_ = 0;  // the stretch whose packets next() gives
    size_t taken_ = 0;
    bool failed_ = false;
};

}  // namespace platform
