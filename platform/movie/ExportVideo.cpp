#include "platform/movie/ExportVideo.h"

#include <algorithm>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "platform/movie/EncoderSetup.h"
#include "platform/movie/FrameTimes.h"
#include "platform/movie/InOrderWorkers.h"
#include "platform/movie/KeyFrameInterval.h"
#include "platform/movie/ShownFrames.h"
#include "platform/movie/VideoCopyPlan.h"
#include "platform/movie/WorkingMovieFile.h"

namespace platform {

using namespace ffmpeg;

namespace {

// Compresses frames with the export's encoder; times go back to ticks.
class EncodedVideo : public VideoPacketSource {
public:
    // `earlier`: the times of the track's frames before these, oldest first;
    // `endsTrack`: no frame of the track comes after these.
    EncodedVideo(CodecContext encoder, std::unique_ptr<FrameSource> frames, std::vector<int64_t> earlier,
                 bool endsTrack)
        : encoder_(std::move(encoder)), frames_(std::move(frames)), endsTrack_(endsTrack) {
        times_.follow(std::move(earlier));
    }

    void fillParameters(AVCodecParameters* parameters) const override {
        avcodec_parameters_from_context(parameters, encoder_.get());
    }

    bool next(AVPacket* packet) override {
        while (!failed_) {
            int status = avcodec_receive_packet(encoder_.get(), packet);
            if (status == 0) return retime(packet);
            if (status == AVERROR_EOF) return false;
            if (status != AVERROR(EAGAIN) || flushed_) break;
            AVFrame* frame = nullptr;
            TimedFrame time;
            if (frames_->next(frame, time)) {
                frame->pts = times_.add(time.tick, time.duration);
                frame->pict_type = AV_PICTURE_TYPE_NONE;
                if (avcodec_send_frame(encoder_.get(), frame) < 0) break;
            } else {
                if (frames_->failed()) break;
                if (avcodec_send_frame(encoder_.get(), nullptr) < 0) break;
                flushed_ = true;
            }
        }
        failed_ = true;
        return false;
    }
    bool failed() const override { return failed_; }

private:
    bool retime(AVPacket* packet) {
        if (!times_.holds(packet->pts)) {
            failed_ = true;
            return false;
        }
        int64_t index = packet->pts;
        packet->dts = times_.tickOf(packet->dts == AV_NOPTS_VALUE ? index : packet->dts);
        packet->pts = times_.tick(index);
        packet->duration = times_.duration(index);
        // The track's last packet (one per frame sent) is decoded when it
        // shows and lasts to the last frame's end, so that the track ends
        // there whatever the frames before it lasted.
        if (++received_ == times_.size() && flushed_ && endsTrack_) {
            packet->dts = packet->pts;
            packet->duration = times_.end() - packet->pts;
        }
        return true;
    }

    CodecContext encoder_;
    std::unique_ptr<FrameSource> frames_;
    FrameTimes times_;
    const bool endsTrack_;
    int64_t received_ = 0;  // packets
    bool flushed_ = false;
    bool failed_ = false;
};

// A piece of the plan as handed out: copied frames, or one stretch of
// frames compressed again.
struct VideoSegment {
    size_t begin = 0, end = 0;  // shown frames
    bool copied = false;
    std::vector<Packet> packets;  // a stretch's, once compressed
};

// The export's video in time order: copied pieces read from the working
// movie as they are handed out, the frames compressed again in stretches
// side by side, each by an encoder of its own from a key frame on.
class PlannedVideo : public VideoPacketSource {
public:
    // `encoder` gives the stream's parameters, null when every frame is
    // copied; each stretch's encoder is opened with `shape`, `workers` of them at once.
    PlannedVideo(WorkingMovieFile& file, std::vector<VideoRun> runs, std::vector<size_t> byId,
                 std::vector<FramePlace> shown, std::vector<VideoSegment> segments, CodecContext encoder,
                 const EncoderSettings& settings, const VideoShape& shape, size_t workers)
        : file_(file), runs_(std::move(runs)), byId_(std::move(byId)), shown_(std::move(shown)),
          segments_(std::move(segments)), encoder_(std::move(encoder)), settings_(settings), shape_(shape) {
        std::vector<InOrderWorkers::Job> jobs;
        for (VideoSegment& segment : segments_) {
            if (segment.copied) continue;
            jobs.push_back([this, &segment](const std::atomic<bool>&) { return encode(segment); });
        }
        // A stretch beyond those compressing waits compressed, so that memory stays flat.
        workers_ = std::make_unique<InOrderWorkers>(std::move(jobs), workers, workers + 1);
    }

    void fillParameters(AVCodecParameters* parameters) const override {
        // Copied alone, the packets keep the stream they were compressed into.
        if (encoder_)
            avcodec_parameters_from_context(parameters, encoder_.get());
        else
            FillCodecParameters(runs_[byId_[shown_.front().run]].config, parameters);
    }

    bool next(AVPacket* packet) override {
        while (!failed_ && current_ < segments_.size()) {
            VideoSegment& segment = segments_[current_];
            if (segment.copied) {
                if (segment.begin + taken_ < segment.end) return copy(shown_[segment.begin + taken_++], packet);
            } else {
                if (!waited_ && !workers_->wait(stretch_)) break;
                waited_ = true;
                if (taken_ < segment.packets.size()) {
                    av_packet_move_ref(packet, segment.packets[taken_++].get());
                    return true;
                }
                segment.packets.clear();
                workers_->release(stretch_++);
                waited_ = false;
            }
            ++current_, taken_ = 0;
        }
        failed_ = current_ < segments_.size();
        return false;
    }
    bool failed() const override { return failed_; }

private:
    bool copy(const FramePlace& frame, AVPacket* packet) {
        VideoPacketRecord record;
        const VideoRun& run = runs_[byId_[frame.run]];
        failed_ = !ReadPacketAt(file_, run.places[size_t(frame.packet)].offset, record) ||
                  !PacketOfRecord(record, packet);
        return !failed_;
    }

    bool encode(VideoSegment& segment) {
        std::string error;
        CodecContext encoder = OpenVideoEncoder(settings_, shape_, true, error);
        if (!encoder) return false;
        AVPixelFormat format = encoder->pix_fmt;
        auto first = shown_.begin() + ptrdiff_t(segment.begin);
        auto last = shown_.begin() + ptrdiff_t(segment.end);
        // Decoding times go on from the frames before; no codec reorders more
        // than 16 frames (H.264's and H.265's limit).
        std::vector<int64_t> earlier;
        for (auto frame = first - std::min<ptrdiff_t>(first - shown_.begin(), 16); frame != first; ++frame)
            earlier.push_back(frame->tick);
        EncodedVideo video(std::move(encoder),
                           ReadShownFrames(file_, runs_, byId_, std::vector<FramePlace>(first, last), shape_.width,
                                           shape_.height, format),
                           std::move(earlier), last == shown_.end());
        for (;;) {
            Packet packet(av_packet_alloc());
            if (!packet) return false;
            if (!video.next(packet.get())) return !video.failed();
            segment.packets.push_back(std::move(packet));
        }
    }

    WorkingMovieFile& file_;
    const std::vector<VideoRun> runs_;
    const std::vector<size_t> byId_;
    const std::vector<FramePlace> shown_;
    std::vector<VideoSegment> segments_;
    CodecContext encoder_;  // the stream's parameters and the options' check
    const EncoderSettings settings_;
    VideoShape shape_;
    size_t current_ = 0, taken_ = 0;  // the segment handed out, and how far
    size_t stretch_ = 0;              // its job, when compressed again
    bool waited_ = false;
    bool failed_ = false;
    std::unique_ptr<InOrderWorkers> workers_;  // last, so that it stops first
};

// A stretch compressed again is a whole number of the export's encoder's
// key frame intervals, at least this many frames, so that its start adds no
// key frame where one encoder over the whole movie would have none.
constexpr size_t kStretchFrames = 48;

size_t stretchLength(int interval) {
    size_t length = size_t(std::max(1, interval));
    return length * std::max<size_t>(1, (kStretchFrames + length - 1) / length);
}

// The stream the export's encoder gives, as a run records it.
VideoRunConfig streamOf(const AVCodecContext* encoder, const EncoderSettings& settings) {
    VideoRunConfig config;
    config.settings = settings;
    config.codecId = encoder->codec_id;
    config.width = encoder->width;
    config.height = encoder->height;
    config.pixelFormat = encoder->pix_fmt;
    if (encoder->extradata_size > 0)
        config.extradata.assign(reinterpret_cast<const char*>(encoder->extradata), size_t(encoder->extradata_size));
    return config;
}

// The plan's pieces as handed out: copied ones whole, the others in stretches.
std::vector<VideoSegment> segmentsOf(const std::vector<VideoPiece>& pieces, size_t stretch) {
    std::vector<VideoSegment> segments;
    for (const VideoPiece& piece : pieces) {
        for (size_t begin = piece.begin; begin < piece.end;) {
            size_t end = piece.copied ? piece.end : std::min(piece.end, begin + stretch);
            VideoSegment segment;
            segment.begin = begin;
            segment.end = end;
            segment.copied = piece.copied;
            segments.push_back(std::move(segment));
            begin = end;
        }
    }
    return segments;
}

// The plan of the shown frames: `byId` gives each run id's index in `runs`.
// Packets compressed with these very settings, into the stream of the first
// run that has them (`copied`, null for none), are copied where their
// encoder took the frames in time order already; with `copying` off, none
// is. False when a frame has no packet.
bool planSegments(const std::vector<VideoRun>& runs, const std::vector<FramePlace>& shown,
                  const EncoderSettings& settings, int interval, bool copying, std::vector<size_t>& byId,
                  std::vector<VideoSegment>& segments, const VideoRunConfig*& copied) {
    copied = nullptr;
    for (const VideoRun& run : runs)
        if (!copied && run.config.settings == settings) copied = &run.config;
    std::vector<RunForCopy> forCopy(runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].id >= byId.size()) byId.resize(runs[i].id + 1, SIZE_MAX);
        byId[runs[i].id] = i;
        forCopy[i].copyable = copying && copied && runs[i].config.settings == settings &&
                              SameStream(runs[i].config, *copied);
        forCopy[i].keyFrameInterval = runs[i].keyFrameInterval;
    }
    std::vector<ShownPacket> packets;
    for (const FramePlace& frame : shown) {
        size_t index = frame.run < byId.size() ? byId[frame.run] : SIZE_MAX;
        if (index == SIZE_MAX || frame.packet < 0 || size_t(frame.packet) >= runs[index].places.size()) return false;
        packets.push_back(ShownPacket{index, frame.packet, runs[index].places[size_t(frame.packet)].key});
    }
    segments = segmentsOf(PlanVideoCopy(packets, forCopy), stretchLength(interval));
    return true;
}

// The encoder whose stream the stretches give, with `shape` and `workers`
// set as they are to be compressed; null with `error` set when it cannot be
// opened. `gives` is false when stretches beside copied packets cannot give
// the copied stream.
CodecContext stretchEncoder(const std::vector<VideoSegment>& segments, const EncoderSettings& settings,
                            const ExportBudget& budget, const VideoRunConfig* copied, size_t pictureBytes,
                            VideoShape& shape, size_t& workers, bool& gives, std::string& error) {
    size_t stretches = size_t(std::count_if(segments.begin(), segments.end(), [](const VideoSegment& s) {
        return !s.copied;
    }));
    bool copies = stretches < segments.size();
    StretchThreads share = ShareStretchThreads(budget, stretches, pictureBytes);
    shape.threads = share.encoderThreads;
    CodecContext encoder = OpenVideoEncoder(settings, shape, true, error);
    // Stretches beside copied packets must give the copied stream: an
    // MPEG-4 encoder's headers, for one, say whether it ran on one thread or
    // several. Else each gets two threads, or at last as many as the working
    // movie's encoders had, and fewer stretches run at once.
    auto givesStream = [&] { return !copies || SameStream(streamOf(encoder.get(), settings), *copied); };
    for (int threads : {2, 0}) {
        if (!encoder || givesStream() || (threads > 0 && share.encoderThreads >= threads)) continue;
        shape.threads = threads;
        encoder = OpenVideoEncoder(settings, shape, true, error);
    }
    if (!encoder) return nullptr;
    gives = givesStream();
    int each = shape.threads > 0 ? shape.threads : encoder->thread_count;
    workers = std::max<size_t>(1, std::min(share.workers, budget.videoThreads / size_t(std::max(1, each))));
    return encoder;
}

}  // namespace

std::unique_ptr<VideoPacketSource> MakeVideoPacketSource(WorkingMovieFile& file, std::vector<VideoRun> runs,
                                                         std::vector<FramePlace> shown,
                                                         const EncoderSettings& settings, const ExportBudget& budget,
                                                         std::string& error) {
    runs.erase(std::remove_if(runs.begin(), runs.end(), [](const VideoRun& r) { return r.places.empty(); }),
               runs.end());
    // Opened also with no frames, so that the profile's options are checked.
    const VideoRunConfig* shape = runs.empty() ? nullptr : &runs.front().config;
    VideoShape videoShape;
    videoShape.width = shape ? shape->width : 16;
    videoShape.height = shape ? shape->height : 16;
    videoShape.timeBase = shape ? shape->timeBase : AVRational{1, 25};
    videoShape.frameRate = av_inv_q(videoShape.timeBase);
    videoShape.threads = 1;
    CodecContext probe = OpenVideoEncoder(settings, videoShape, true, error);
    if (!probe) return nullptr;
    if (runs.empty() || shown.empty()) return nullptr;
    const int interval = KeyFrameInterval(probe.get());
    const size_t pictureBytes =
        size_t(av_image_get_buffer_size(probe->pix_fmt, videoShape.width, videoShape.height, 1));
    probe.reset();

    std::vector<size_t> byId;
    std::vector<VideoSegment> segments;
    const VideoRunConfig* copied = nullptr;
    CodecContext encoder;
    size_t workers = 0;
    for (bool copying : {true, false}) {
        if (!planSegments(runs, shown, settings, interval, copying, byId, segments, copied)) {
            error = "the video could not be read back from the working movie";
            return nullptr;
        }
        if (std::all_of(segments.begin(), segments.end(), [](const VideoSegment& s) { return s.copied; })) break;
        bool gives = true;
        encoder = stretchEncoder(segments, settings, budget, copied, pictureBytes, videoShape, workers, gives, error);
        if (!encoder) return nullptr;
        if (gives) break;
    }
    return std::make_unique<PlannedVideo>(file, std::move(runs), std::move(byId), std::move(shown),
                                          std::move(segments), std::move(encoder), settings, videoShape, workers);
}

}  // namespace platform
