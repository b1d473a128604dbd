// The working movie's video track: added images are compressed as they
// arrive, on a thread of the track's own so that the caller goes on meanwhile,
// and their packets appended to the working movie's file.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/images/BitmapImage.h"
#include "platform/movie/FrameTimes.h"
#include "platform/movie/MovieAttributes.h"
#include "platform/movie/PictureConverter.h"
#include "platform/movie/VideoRuns.h"
#include "platform/movie/WorkingMovieFile.h"

namespace platform {

class VideoTrackWriter {
public:
    explicit VideoTrackWriter(WorkingMovieFile& file) : file_(file) {}
    // Compresses what is queued first.
    ~VideoTrackWriter();

    // `tick` and `duration` are in track ticks. The track's size is fixed by
    // the first image added (its size in points, or in pixels when it has
    // none); every image is scaled to it. The image is compressed after the
    // call returns, the one before it by then; false when it is refused, an
    // earlier one could not be compressed or what it gave not yet written.
    bool addImage(const Image& image, int64_t tick, int64_t duration, const ImageAttributes& attributes);
    // Waits until every queued image is compressed and written; false when
    // one could not be compressed or a record not written (it is written
    // by a later call).
    bool finishQueued();
    // Compresses everything added and closes the current run.
    bool endRun();

    long timeScale() const { return timeScale_; }
    // Complete once endRun has returned.
    const std::vector<VideoRun>& runs() const { return runs_; }
    // Every frame compressed, in the order its packet reached the file.
    const std::vector<FramePlace>& frames() const { return frames_; }

private:
    struct QueuedImage {
        std::shared_ptr<const BitmapImage> bitmap;
        int64_t tick = 0, duration = 0;
        int64_t order = 0;
        EncoderSettings settings;
    };
    struct PendingRecord {
        RecordType type;
        uint32_t runId;
        std::string payload;
        FramePlace frame;  // of a packet
        bool key;
    };
    void work();
    bool compress(const QueuedImage& image);
    // What compressing gives goes to the file on the caller's thread, the
    // file's one writer, when the caller waits for it.
    void record(RecordType type, uint32_t runId, std::string payload, FramePlace frame = {}, bool key = false);
    bool writeRecords();
    bool flush();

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
    // The queue between the caller and the compressing thread.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QueuedImage> queue_;
    bool compressing_ = false;
    bool stopping_ = false;
    bool failed_ = false;
    std::thread worker_;
    // Used by the compressing thread alone while it runs.
    std::vector<PendingRecord> pending_;
    std::vector<VideoRun> runs_;
    std::vector<FramePlace> frames_;
    int64_t added_ = 0;  // images taken, on the caller's thread
    // The open run.
    ffmpeg::CodecContext encoder_;
    ffmpeg::Frame picture_;
    ffmpeg::Packet packet_;
    PictureConverter converter_;
    FrameTimes times_;  // of the open encoder's frames
    bool backRun_ = false;  // the open run began with a frame back in time and has not passed the others yet
    int64_t latestTick_ = -1;  // of every frame compressed
};

}  // namespace platform
