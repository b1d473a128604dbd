#include "platform/movie/ExportVideo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "platform/movie/EncoderSetup.h"
#include "platform/movie/FrameTimes.h"
#include "platform/movie/PictureConverter.h"
#include "platform/movie/PositionedIO.h"
#include "platform/movie/WorkingMovieFile.h"

namespace platform {

using namespace ffmpeg;

namespace {

// Reads one run's packet records in the order they were written.
class RunPacketReader {
public:
    RunPacketReader(WorkingMovieFile& file, const VideoRun& run)
        : file_(file), runId_(run.id), offset_(run.fileBegin), end_(run.fileEnd) {}

    bool next(VideoPacketRecord& packet) {
        while (offset_ < end_) {
            RecordType type;
            std::string payload;
            int64_t next = 0;
            if (!file_.read(offset_, type, payload, next)) {
                failed_ = true;
                return false;
            }
            offset_ = next;
            if (type != RecordType::VideoPacket) continue;
            if (!DecodePacket(payload, packet)) {
                failed_ = true;
                return false;
            }
            if (packet.runId == runId_) return true;
        }
        return false;
    }
    bool failed() const { return failed_; }

private:
    WorkingMovieFile& file_;
    uint32_t runId_;
    int64_t offset_, end_;
    bool failed_ = false;
};

bool toPacket(const VideoPacketRecord& record, AVPacket* packet) {
    if (av_new_packet(packet, int(record.data.size())) < 0) return false;
    std::copy(record.data.begin(), record.data.end(), packet->data);
    packet->pts = record.pts;
    packet->dts = record.dts;
    packet->duration = record.duration;
    if (record.key) packet->flags |= AV_PKT_FLAG_KEY;
    return true;
}

class CopiedVideo : public VideoPacketSource {
public:
    CopiedVideo(WorkingMovieFile& file, std::vector<VideoRun> runs) : file_(file), runs_(std::move(runs)) {}

    void fillParameters(AVCodecParameters* parameters) const override {
        FillCodecParameters(runs_.front().config, parameters);
    }

    bool next(AVPacket* packet) override {
        while (index_ < runs_.size()) {
            if (!reader_) reader_ = std::make_unique<RunPacketReader>(file_, runs_[index_]);
            VideoPacketRecord record;
            if (reader_->next(record)) {
                if (toPacket(record, packet)) return true;
                failed_ = true;
                return false;
            }
            if (reader_->failed()) {
                failed_ = true;
                return false;
            }
            reader_.reset();
            ++index_;
        }
        return false;
    }
    bool failed() const override { return failed_; }

private:
    WorkingMovieFile& file_;
    std::vector<VideoRun> runs_;
    size_t index_ = 0;
    std::unique_ptr<RunPacketReader> reader_;
    bool failed_ = false;
};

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

// Decodes runs one after the other, in the order given.
class DecodedFrames : public FrameSource {
public:
    DecodedFrames(WorkingMovieFile& file, std::vector<VideoRun> runs, int width, int height, AVPixelFormat format)
        : file_(file), runs_(std::move(runs)), width_(width), height_(height), format_(format) {}

    bool next(AVFrame*& frame, TimedFrame& time) override {
        while (!failed_) {
            if (decoder_) {
                int status = avcodec_receive_frame(decoder_.get(), decoded_.get());
                if (status == 0) return deliver(frame, time);
                if (status == AVERROR_EOF) {
                    decoder_.reset();
                    ++index_;
                    continue;
                }
                if (status != AVERROR(EAGAIN)) break;
                VideoPacketRecord record;
                if (reader_->next(record)) {
                    Packet packet(av_packet_alloc());
                    if (!packet || !toPacket(record, packet.get())) break;
                    // A damaged packet loses its frame only.
                    avcodec_send_packet(decoder_.get(), packet.get());
                } else if (reader_->failed()) {
                    break;
                } else {
                    avcodec_send_packet(decoder_.get(), nullptr);
                }
                continue;
            }
            if (index_ >= runs_.size()) return false;
            if (!openRun(runs_[index_])) break;
        }
        failed_ = true;
        return false;
    }
    bool failed() const override { return failed_; }

private:
    bool openRun(const VideoRun& run) {
        const AVCodec* codec = avcodec_find_decoder(AVCodecID(run.config.codecId));
        if (!codec) return false;
        CodecContext decoder(avcodec_alloc_context3(codec));
        AVCodecParameters* parameters = avcodec_parameters_alloc();
        if (!decoder || !parameters) {
            avcodec_parameters_free(&parameters);
            return false;
        }
        FillCodecParameters(run.config, parameters);
        int status = avcodec_parameters_to_context(decoder.get(), parameters);
        avcodec_parameters_free(&parameters);
        decoder->pkt_timebase = AVRational{1, 1};  // packets carry track ticks
        if (status < 0 || avcodec_open2(decoder.get(), codec, nullptr) < 0) return false;
        decoder_ = std::move(decoder);
        reader_ = std::make_unique<RunPacketReader>(file_, run);
        if (!decoded_) decoded_.reset(av_frame_alloc());
        if (!converted_) {
            converted_.reset(av_frame_alloc());
            if (!converted_) return false;
            converted_->format = format_;
            converted_->width = width_;
            converted_->height = height_;
            if (av_frame_get_buffer(converted_.get(), 0) < 0) return false;
        }
        return decoded_ != nullptr;
    }

    bool deliver(AVFrame*& frame, TimedFrame& time) {
        time.tick = decoded_->best_effort_timestamp != AV_NOPTS_VALUE ? decoded_->best_effort_timestamp
                                                                       : decoded_->pts;
        time.duration = decoded_->pkt_duration;
        bool ok = av_frame_make_writable(converted_.get()) >= 0 &&
                  converter_.convert(decoded_.get(), converted_.get());
        av_frame_unref(decoded_.get());
        if (!ok) {
            failed_ = true;
            return false;
        }
        frame = converted_.get();
        return true;
    }

    WorkingMovieFile& file_;
    std::vector<VideoRun> runs_;
    int width_, height_;
    AVPixelFormat format_;
    size_t index_ = 0;
    CodecContext decoder_;
    std::unique_ptr<RunPacketReader> reader_;
    Frame decoded_, converted_;
    PictureConverter converter_;
    bool failed_ = false;
};

// Every frame decoded onto an unnamed file beside the movie, then handed
// out in time order; of frames at the same time the one added last counts.
class SortedFrames : public FrameSource {
public:
    SortedFrames(std::unique_ptr<FrameSource> source, int width, int height, AVPixelFormat format,
                 const std::string& folder)
        : width_(width), height_(height), format_(format) {
        frameBytes_ = av_image_get_buffer_size(format, width, height, 1);
        failed_ = frameBytes_ <= 0 || !spill(*source, folder);
    }
    ~SortedFrames() override {
        if (fd_ >= 0) ::close(fd_);
    }

    bool next(AVFrame*& frame, TimedFrame& time) override {
        if (failed_ || position_ >= order_.size()) return false;
        const Entry& entry = order_[position_++];
        if (!frame_) {
            frame_.reset(av_frame_alloc());
            if (!frame_) return fail();
            frame_->format = format_;
            frame_->width = width_;
            frame_->height = height_;
            if (av_frame_get_buffer(frame_.get(), 0) < 0) return fail();
        }
        if (av_frame_make_writable(frame_.get()) < 0) return fail();
        buffer_.resize(size_t(frameBytes_));
        if (!readAt(entry.slot * frameBytes_)) return fail();
        uint8_t* planes[4];
        int strides[4];
        if (av_image_fill_arrays(planes, strides, buffer_.data(), format_, width_, height_, 1) < 0) return fail();
        av_image_copy(frame_->data, frame_->linesize, const_cast<const uint8_t**>(planes), strides, format_,
                      width_, height_);
        time = entry.time;
        frame = frame_.get();
        return true;
    }
    bool failed() const override { return failed_; }

private:
    struct Entry {
        TimedFrame time;
        int64_t slot;  // also the order of arrival
    };

    bool fail() {
        failed_ = true;
        return false;
    }

    bool spill(FrameSource& source, const std::string& folder) {
        std::string pattern = (folder.empty() ? std::string(".") : folder) + "/.qvx-frames-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd_ = mkstemp(name.data());
        if (fd_ < 0) return false;
        ::unlink(name.data());
        buffer_.resize(size_t(frameBytes_));
        AVFrame* frame = nullptr;
        TimedFrame time;
        std::vector<Entry> entries;
        while (source.next(frame, time)) {
            if (av_image_copy_to_buffer(buffer_.data(), frameBytes_, frame->data, frame->linesize, format_,
                                        width_, height_, 1) < 0)
                return false;
            int64_t slot = int64_t(entries.size());
            if (!writeAt(slot * frameBytes_)) return false;
            entries.push_back(Entry{time, slot});
        }
        if (source.failed()) return false;
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.time.tick < b.time.tick; });
        for (size_t i = 0; i < entries.size(); ++i)
            if (i + 1 == entries.size() || entries[i + 1].time.tick != entries[i].time.tick)
                order_.push_back(entries[i]);
        return true;
    }

    bool writeAt(int64_t offset) {
        return writeAll(fd_, reinterpret_cast<const char*>(buffer_.data()), buffer_.size(), offset);
    }

    bool readAt(int64_t offset) {
        return readAll(fd_, reinterpret_cast<char*>(buffer_.data()), buffer_.size(), offset);
    }

    int width_, height_;
    AVPixelFormat format_;
    int frameBytes_ = 0;
    int fd_ = -1;
    std::vector<uint8_t> buffer_;
    std::vector<Entry> order_;
    size_t position_ = 0;
    Frame frame_;
    bool failed_ = false;
};

// Compresses frames with the export's encoder; times go back to ticks.
class EncodedVideo : public VideoPacketSource {
public:
    EncodedVideo(CodecContext encoder, std::unique_ptr<FrameSource> frames)
        : encoder_(std::move(encoder)), frames_(std::move(frames)) {}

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
        return true;
    }

    CodecContext encoder_;
    std::unique_ptr<FrameSource> frames_;
    FrameTimes times_;
    bool flushed_ = false;
    bool failed_ = false;
};

bool sameStream(const VideoRunConfig& a, const VideoRunConfig& b) {
    return a.settings == b.settings && a.codecId == b.codecId && a.width == b.width && a.height == b.height &&
           a.pixelFormat == b.pixelFormat && a.extradata == b.extradata;
}

}  // namespace

std::unique_ptr<VideoPacketSource> MakeVideoPacketSource(WorkingMovieFile& file, std::vector<VideoRun> runs,
                                                         const EncoderSettings& settings,
                                                         const std::string& spillFolder, std::string& error) {
    runs.erase(std::remove_if(runs.begin(), runs.end(), [](const VideoRun& r) { return r.packets == 0; }),
               runs.end());
    std::vector<VideoRun> inTime = runs;
    std::stable_sort(inTime.begin(), inTime.end(),
                     [](const VideoRun& a, const VideoRun& b) { return a.firstTick < b.firstTick; });
    bool follow = true, copyable = true;
    for (size_t i = 0; i < inTime.size(); ++i) {
        copyable = copyable && inTime[i].config.settings == settings && sameStream(inTime[i].config, inTime[0].config);
        if (i == 0) continue;
        follow = follow && inTime[i - 1].lastTick < inTime[i].firstTick;
        copyable = copyable && inTime[i - 1].lastDts < inTime[i].firstDts;
    }
    // Packets compressed with these very settings are copied: their encoder took them already.
    if (!inTime.empty() && follow && copyable) return std::make_unique<CopiedVideo>(file, std::move(inTime));
    // Opened also with no frames, so that the profile's options are checked.
    const VideoRunConfig* shape = inTime.empty() ? nullptr : &inTime.front().config;
    VideoShape videoShape;
    videoShape.width = shape ? shape->width : 16;
    videoShape.height = shape ? shape->height : 16;
    videoShape.timeBase = shape ? shape->timeBase : AVRational{1, 25};
    videoShape.frameRate = av_inv_q(videoShape.timeBase);
    CodecContext encoder = OpenVideoEncoder(settings, videoShape, true, error);
    if (!encoder) return nullptr;
    if (inTime.empty()) return nullptr;
    AVPixelFormat format = encoder->pix_fmt;
    int width = shape->width, height = shape->height;
    std::unique_ptr<FrameSource> frames;
    if (follow) {
        frames = std::make_unique<DecodedFrames>(file, std::move(inTime), width, height, format);
    } else {
        auto decoded = std::make_unique<DecodedFrames>(file, std::move(runs), width, height, format);
        auto sorted = std::make_unique<SortedFrames>(std::move(decoded), width, height, format, spillFolder);
        if (sorted->failed()) {
            error = "the frames could not be put in time order";
            return nullptr;
        }
        frames = std::move(sorted);
    }
    return std::make_unique<EncodedVideo>(std::move(encoder), std::move(frames));
}

}  // namespace platform
