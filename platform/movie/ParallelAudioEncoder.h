// The export's audio track encoded in stretches side by side (see
// AudioStretchPlan.h), so that a long track takes the time of a short one.
// Packets outside a stretch's kept times are dropped.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ffmpeg/FFmpegSupport.h"
#include "platform/movie/AudioStretchPlan.h"
#include "platform/movie/AudioTimeline.h"
#include "platform/movie/ExportProfile.h"

namespace platform {

class ParallelAudioEncoder {
public:
    // `first` is an encoder opened with `settings`; null with `error` set when
    // another cannot be, or the encoder's sample format cannot be made.
    static std::unique_ptr<ParallelAudioEncoder> start(const EncoderSettings& settings, ffmpeg::CodecContext first,
                                                       std::vector<AudioPiece> pieces, std::string& error);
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
    void encode(Encoding& encoding);

    std::vector<AudioStretch> stretches_;
    std::vector<size_t> encodingOf_;  // per stretch
    std::vector<std::unique_ptr<Encoding>> encodings_;
    AVCodecContext* context_ = nullptr;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool cancelled_ = false;
    size_t current_ = 0;  // the stretch whose packets next() gives
    size_t taken_ = 0;
    bool failed_ = false;
};

}  // namespace platform
