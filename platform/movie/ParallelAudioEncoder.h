// The export's audio track encoded in stretches side by side, each by an
// encoder of its own, so that a long track takes the time of a short one.
// A stretch's encoder starts a few frames early and reads a few frames past
// its end, so that its kept packets see the signal around them as one
// encoder running through the whole track would; packets outside its
// stretch are dropped. Encoders whose frames do not overlap so simply run
// through the track in one stretch, beside the video.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ffmpeg/FFmpegSupport.h"
#include "platform/movie/AudioTimeline.h"
#include "platform/movie/ExportProfile.h"

namespace platform {

class ParallelAudioEncoder {
public:
    // `first` is an encoder opened with `settings`; null with `error` set when
    // another cannot be, or the encoder's sample format cannot be made.
    static std::unique_ptr<ParallelAudioEncoder> start(const EncoderSettings& settings, ffmpeg::CodecContext first,
                                                       std::vector<AudioPiece> pieces, std::string& error);
    // Stops the stretches still running and waits for them.
    ~ParallelAudioEncoder();

    // The first stretch's encoder: the stream's parameters.
    AVCodecContext* context() const { return context_; }
    // The next packet in time order, times in the encoder's time base; false
    // at the end or on failure (see failed()).
    bool next(AVPacket* packet);
    bool failed() const { return failed_; }

private:
    struct Stretch;
    ParallelAudioEncoder() = default;
    void run(Stretch& stretch);

    AVCodecContext* context_ = nullptr;
    std::vector<std::unique_ptr<Stretch>> stretches_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool cancelled_ = false;
    size_t current_ = 0;
    size_t taken_ = 0;
    bool failed_ = false;
};

}  // namespace platform
