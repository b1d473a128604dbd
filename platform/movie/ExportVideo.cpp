#include "platform/movie/ExportVideo.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/movie/EncoderSetup.h"
#include "platform/movie/FrameTimes.h"
#include "platform/movie/ShownFrames.h"
#include "platform/movie/WorkingMovieFile.h"

namespace platform {

using namespace ffmpeg;

namespace {

// The runs' packets one after the other, as they were compressed.
class CopiedVideo : public VideoPacketSource {
public:
    CopiedVideo(WorkingMovieFile& file, std::vector<VideoRun> runs) : file_(file), runs_(std::move(runs)) {}

    void fillParameters(AVCodecParameters* parameters) const override {
        FillCodecParameters(runs_.front().config, parameters);
    }

    bool next(AVPacket* packet) override {
        while (run_ < runs_.size() && packet_ >= runs_[run_].places.size()) ++run_, packet_ = 0;
        if (failed_ || run_ >= runs_.size()) return false;
        VideoPacketRecord record;
        failed_ = !ReadPacketAt(file_, runs_[run_].places[packet_++].offset, record) || !PacketOfRecord(record, packet);
        return !failed_;
    }
    bool failed() const override { return failed_; }

private:
    WorkingMovieFile& file_;
    std::vector<VideoRun> runs_;
    size_t run_ = 0, packet_ = 0;
    bool failed_ = false;
};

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

// The shown frames compressed again in stretches side by side, each by an
// encoder of its own from a key frame on, and handed out in time order. A
// stretch is a whole number of an encoder's key frame intervals, so that
// its start adds no key frame where FFmpeg's default interval has one.
class ChunkedVideo : public VideoPacketSource {
public:
    ChunkedVideo(WorkingMovieFile& file, std::vector<VideoRun> runs, std::vector<FramePlace> shown,
                 CodecContext encoder, const EncoderSettings& settings, const VideoShape& shape)
        : file_(file), runs_(std::move(runs)), shown_(std::move(shown)), encoder_(std::move(encoder)),
          settings_(settings), shape_(shape) {
        for (size_t i = 0; i < runs_.size(); ++i) {
            if (runs_[i].id >= byId_.size()) byId_.resize(runs_[i].id + 1, SIZE_MAX);
            byId_[runs_[i].id] = i;
        }
        chunks_.resize((shown_.size() + kChunkFrames - 1) / kChunkFrames);
        unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        size_t workers = std::min<size_t>({kWorkers, cores, chunks_.size()});
        ahead_ = workers + 1;
        for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
    }
    ~ChunkedVideo() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }

    void fillParameters(AVCodecParameters* parameters) const override {
        avcodec_parameters_from_context(parameters, encoder_.get());
    }

    bool next(AVPacket* packet) override {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!failed_ && current_ < chunks_.size()) {
            Chunk& chunk = chunks_[current_];
            changed_.wait(lock, [&] { return chunk.done; });
            if (chunk.failed) break;
            if (taken_ < chunk.packets.size()) {
                av_packet_move_ref(packet, chunk.packets[taken_++].get());
                return true;
            }
            chunk.packets.clear();
            ++current_, taken_ = 0;
            changed_.notify_all();
        }
        failed_ = current_ < chunks_.size();
        return false;
    }
    bool failed() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return failed_;
    }

private:
    static constexpr size_t kChunkFrames = 48;  // four key frame intervals
    static constexpr size_t kWorkers = 4;

    struct Chunk {
        std::vector<Packet> packets;
        bool done = false, failed = false;
    };

    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // A few stretches ahead of the one being handed out, so that memory stays flat.
            changed_.wait(lock, [this] {
                return stopping_ || started_ >= chunks_.size() || started_ < current_ + ahead_;
            });
            if (stopping_ || started_ >= chunks_.size()) return;
            size_t index = started_++;
            lock.unlock();
            Chunk chunk;
            chunk.failed = !encode(index, chunk.packets);
            chunk.done = true;
            lock.lock();
            chunks_[index] = std::move(chunk);
            changed_.notify_all();
        }
    }

    bool encode(size_t index, std::vector<Packet>& packets) {
        std::string error;
        CodecContext encoder = OpenVideoEncoder(settings_, shape_, true, error);
        if (!encoder) return false;
        AVPixelFormat format = encoder->pix_fmt;
        auto first = shown_.begin() + ptrdiff_t(index * kChunkFrames);
        auto last = shown_.begin() + ptrdiff_t(std::min(shown_.size(), (index + 1) * kChunkFrames));
        // Decoding times go on from the frames before; no codec reorders more
        // than 16 frames (H.264's and H.265's limit).
        std::vector<int64_t> earlier;
        for (auto frame = first - std::min<ptrdiff_t>(first - shown_.begin(), 16); frame != first; ++frame)
            earlier.push_back(frame->tick);
        EncodedVideo video(std::move(encoder),
                           ReadShownFrames(file_, runs_, byId_, std::vector<FramePlace>(first, last),
                                                         shape_.width, shape_.height, format),
                           std::move(earlier), last == shown_.end());
        for (;;) {
            Packet packet(av_packet_alloc());
            if (!packet) return false;
            if (!video.next(packet.get())) return !video.failed();
            packets.push_back(std::move(packet));
        }
    }

    WorkingMovieFile& file_;
    const std::vector<VideoRun> runs_;
    std::vector<size_t> byId_;
    const std::vector<FramePlace> shown_;
    CodecContext encoder_;  // the parameters' and the options' check
    const EncoderSettings settings_;
    const VideoShape shape_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Chunk> chunks_;
    size_t ahead_ = 1;  // stretches started beyond the one handed out
    size_t started_ = 0, current_ = 0, taken_ = 0;
    bool failed_ = false, stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace

std::unique_ptr<VideoPacketSource> MakeVideoPacketSource(WorkingMovieFile& file, std::vector<VideoRun> runs,
                                                         std::vector<FramePlace> shown,
                                                         const EncoderSettings& settings, std::string& error) {
    runs.erase(std::remove_if(runs.begin(), runs.end(), [](const VideoRun& r) { return r.places.empty(); }),
               runs.end());
    std::stable_sort(runs.begin(), runs.end(),
                     [](const VideoRun& a, const VideoRun& b) { return a.firstTick < b.firstTick; });
    // Packets compressed with these very settings are copied, when every one
    // of them is shown in the order it was compressed: their encoder took them already.
    size_t packets = 0;
    bool copyable = true;
    for (size_t i = 0; i < runs.size(); ++i) {
        packets += runs[i].places.size();
        copyable = copyable && runs[i].config.settings == settings && SameStream(runs[i].config, runs[0].config);
        if (i > 0)
            copyable = copyable && runs[i - 1].lastTick < runs[i].firstTick && runs[i - 1].lastDts < runs[i].firstDts;
    }
    // Runs shorter than an encoder's key frame interval (FFmpeg's default, 12)
    // would give more key frames than compressing the frames in time order.
    copyable = copyable && packets == shown.size() && runs.size() * 12 <= packets;
    if (!runs.empty() && copyable) return std::make_unique<CopiedVideo>(file, std::move(runs));
    // Opened also with no frames, so that the profile's options are checked.
    const VideoRunConfig* shape = runs.empty() ? nullptr : &runs.front().config;
    VideoShape videoShape;
    videoShape.width = shape ? shape->width : 16;
    videoShape.height = shape ? shape->height : 16;
    videoShape.timeBase = shape ? shape->timeBase : AVRational{1, 25};
    videoShape.frameRate = av_inv_q(videoShape.timeBase);
    CodecContext encoder = OpenVideoEncoder(settings, videoShape, true, error);
    if (!encoder) return nullptr;
    if (runs.empty() || shown.empty()) return nullptr;
    return std::make_unique<ChunkedVideo>(file, std::move(runs), std::move(shown), std::move(encoder), settings,
                                          videoShape);
}

}  // namespace platform
