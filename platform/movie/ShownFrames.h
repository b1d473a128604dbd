// The shown frames read back from the working movie's runs and decoded, in
// time order, at the export's size and pixel format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ffmpeg/FFmpegSupport.h"
#include "platform/movie/VideoRuns.h"

namespace platform {

class WorkingMovieFile;

// The frames the movie shows, in time order: of frames at one time, the
// one added last.
std::vector<FramePlace> ChooseShownFrames(std::vector<FramePlace> frames);

struct TimedFrame {
    int64_t tick = 0;
    int64_t duration = 0;
};

// Frames at the export's size and format, with their times.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // `frame` is written by the source and valid until the next call.
    virtual bool next(AVFrame*& frame, TimedFrame& time) = 0;
    virtual bool failed() const = 0;
};

// Decodes `shown`, in that order, from `runs`; `byId` gives the index in
// `runs` of each run id, SIZE_MAX for none. The runs and `byId` outlive the source.
std::unique_ptr<FrameSource> ReadShownFrames(WorkingMovieFile& file, const std::vector<VideoRun>& runs,
                                             const std::vector<size_t>& byId, std::vector<FramePlace> shown,
                                             int width, int height, AVPixelFormat format);

}  // namespace platform
