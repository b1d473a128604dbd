// The working movie's video track: added images are compressed as they
// arrive and their packets appended to the working movie's file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/images/BitmapImage.h"
#include "platform/movie/FrameTimes.h"
#include "platform/movie/MovieAttributes.h"
#include "platform/movie/PictureConverter.h"
#include "platform/movie/VideoRuns.h"

namespace platform {

class WorkingMovieFile;

class VideoTrackWriter {
public:
    explicit VideoTrackWriter(WorkingMovieFile& file) : file_(file) {}
    ~VideoTrackWriter();

    // `tick` and `duration` are in track ticks. The track's size is fixed by
    // the first image added (its size in points, or in pixels when it has
    // none); every image is scaled to it.
    bool addImage(const Image& image, int64_t tick, int64_t duration, const ImageAttributes& attributes);
    // Compresses what the encoder still holds and closes the current run.
    bool endRun();

    long timeScale() const { return timeScale_; }
    const std::vector<VideoRun>& runs() const { return runs_; }

private:
    bool convert(const BitmapImage& bitmap);
    bool startRun(const EncoderSettings& settings, int width, int height, int64_t duration);
    // A frame back in time starts a run of its own. An encoder that holds no
    // frame back goes on into it from a key frame rather than being opened
    // anew; its frame numbers go on too.
    bool canSplitRun(int64_t duration) const;
    bool splitRun();
    bool drain(bool flushing);
    bool writePacket(const AVPacket* packet);

    WorkingMovieFile& file_;
    long timeScale_ = 0;
    int width_ = 0, height_ = 0;
    std::vector<VideoRun> runs_;
    // The open run.
    ffmpeg::CodecContext encoder_;
    ffmpeg::Frame picture_;
    ffmpeg::Packet packet_;
    PictureConverter converter_;
    FrameTimes times_;  // of the open encoder's frames
};

}  // namespace platform
