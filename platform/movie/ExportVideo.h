// The export's video: packets in time order, taken from the working
// movie's runs as they were compressed when that is possible, otherwise
// decoded and compressed again with the export's encoder.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ffmpeg/FFmpegSupport.h"
#include "platform/movie/ExportBudget.h"
#include "platform/movie/ExportProfile.h"
#include "platform/movie/VideoRuns.h"

namespace platform {

class WorkingMovieFile;

class VideoPacketSource {
public:
    virtual ~VideoPacketSource() = default;
    // Parameters of the stream the packets belong to.
    virtual void fillParameters(AVCodecParameters* parameters) const = 0;
    // The next packet with its times in track ticks; false at the end or
    // on failure (see failed()).
    virtual bool next(AVPacket* packet) = 0;
    virtual bool failed() const = 0;
};

// Chooses how the shown frames reach the export: copied where their runs
// hold them in time order as `settings` would compress them, the rest
// read back from their runs in time order and compressed again, within
// the video's share of `budget`. Null, with `error` set, when the encoder cannot
// be opened; null with no error when the movie has no frames.
std::unique_ptr<VideoPacketSource> MakeVideoPacketSource(WorkingMovieFile& file, std::vector<VideoRun> runs,
                                                         std::vector<FramePlace> shown,
                                                         const EncoderSettings& settings, const ExportBudget& budget,
                                                         std::string& error);

}  // namespace platform
