#include "platform/movie/ShownFrames.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "platform/movie/PictureConverter.h"
#include "platform/movie/WorkingMovieFile.h"

namespace platform {

using namespace ffmpeg;

namespace {

// Decodes the shown frames in time order from the runs that hold them. A
// frame whose packet does not follow the last one decoded is reached from
// the key frame before it, so the runs can be read in any order with one
// decoder.
class ShownFrames : public FrameSource {
public:
    ShownFrames(WorkingMovieFile& file, const std::vector<VideoRun>& runs, const std::vector<size_t>& byId,
                std::vector<FramePlace> shown, int width, int height, AVPixelFormat format)
        : file_(file), runs_(runs), byId_(byId), shown_(std::move(shown)), width_(width), height_(height),
          format_(format) {}

    bool next(AVFrame*& frame, TimedFrame& time) override {
        while (!failed_) {
            if (decoder_) {
                int status = avcodec_receive_frame(decoder_.get(), decoded_.get());
                if (status == 0) {
                    int64_t serial = decoded_->pts != AV_NOPTS_VALUE ? decoded_->pts
                                                                     : decoded_->best_effort_timestamp;
                    int64_t shown = shownIndexOf(serial);
                    if (shown >= 0) return deliver(shown, frame, time);
                    av_frame_unref(decoded_.get());
                    continue;
                }
                if (status == AVERROR_EOF) {
                    // Drained for another stream, or at the end.
                    decoder_.reset();
                    fed_.clear();
                    continue;
                }
                if (status != AVERROR(EAGAIN)) break;
            }
            if (!feed()) break;
            if (done_ && !decoder_) return false;
        }
        failed_ = true;
        return false;
    }
    bool failed() const override { return failed_; }

private:
    struct Fed {
        int64_t serial;
        int64_t shown;  // -1: decoded only as a reference
    };

    // Sends one packet on the way to the next shown frame, or drains the
    // decoder when the next frame lies in another stream or none is left.
    bool feed() {
        if (next_ == to_ && !plan()) return !decoder_ || drain();
        const VideoRun& run = runs_[runIndex_];
        if (!decoder_ && !open(run.config)) return false;
        VideoPacketRecord record;
        Packet packet(av_packet_alloc());
        if (!packet || !ReadPacketAt(file_, run.places[size_t(next_)].offset, record) ||
            !PacketOfRecord(record, packet.get()))
            return false;
        // Decoded frames carry the serial, so a packet the decoder drops loses its frame only.
        packet->pts = packet->dts = serial_;
        fed_.push_back(Fed{serial_++, next_ == to_ - 1 ? int64_t(shownCursor_) - 1 : -1});
        position_ = {runIndex_, next_++};
        avcodec_send_packet(decoder_.get(), packet.get());
        return true;
    }

    // The packets that reach the next shown frame; false when there is none
    // or the decoder must first be drained for another stream.
    bool plan() {
        if (shownCursor_ >= shown_.size()) {
            done_ = true;
            return false;
        }
        const FramePlace& frame = shown_[shownCursor_];
        size_t index = frame.run < byId_.size() ? byId_[frame.run] : SIZE_MAX;
        if (index == SIZE_MAX || frame.packet < 0 || size_t(frame.packet) >= runs_[index].places.size()) {
            failed_ = true;
            return false;
        }
        if (decoder_ && !SameStream(runs_[index].config, *decoderConfig_)) return false;
        const std::vector<PacketPlace>& places = runs_[index].places;
        int64_t from = frame.packet;
        while (from > 0 && !places[size_t(from)].key) --from;
        // Going on from the last packet decoded is cheaper than a key frame further back.
        if (decoder_ && position_.first == index && position_.second >= from - 1 && position_.second < frame.packet)
            from = position_.second + 1;
        runIndex_ = index;
        next_ = from;
        to_ = frame.packet + 1;
        ++shownCursor_;
        return true;
    }

    bool drain() {
        if (draining_) return true;
        draining_ = true;
        return avcodec_send_packet(decoder_.get(), nullptr) == 0;
    }

    bool open(const VideoRunConfig& config) {
        const AVCodec* codec = avcodec_find_decoder(AVCodecID(config.codecId));
        if (!codec) return false;
        CodecContext decoder(avcodec_alloc_context3(codec));
        AVCodecParameters* parameters = avcodec_parameters_alloc();
        if (!decoder || !parameters) {
            avcodec_parameters_free(&parameters);
            return false;
        }
        FillCodecParameters(config, parameters);
        int status = avcodec_parameters_to_context(decoder.get(), parameters);
        avcodec_parameters_free(&parameters);
        decoder->pkt_timebase = AVRational{1, 1};
        decoder->thread_count = 1;  // stretches are decoded side by side
        if (status < 0 || avcodec_open2(decoder.get(), codec, nullptr) < 0) return false;
        if (!decoded_) decoded_.reset(av_frame_alloc());
        if (!decoded_) return false;
        decoder_ = std::move(decoder);
        decoderConfig_ = &config;
        draining_ = false;
        position_ = {SIZE_MAX, 0};
        return true;
    }

    // The shown frame a decoded serial stands for; earlier serials the
    // decoder gave nothing for are dropped.
    int64_t shownIndexOf(int64_t serial) {
        while (!fed_.empty() && fed_.front().serial < serial) fed_.pop_front();
        if (fed_.empty() || fed_.front().serial != serial) return -1;
        int64_t shown = fed_.front().shown;
        fed_.pop_front();
        return shown;
    }

    bool deliver(int64_t shown, AVFrame*& frame, TimedFrame& time) {
        time.tick = shown_[size_t(shown)].tick;
        time.duration = shown_[size_t(shown)].duration;
        if (decoded_->format == format_ && decoded_->width == width_ && decoded_->height == height_) {
            frame = decoded_.get();
            return true;
        }
        if (!converted_) {
            converted_.reset(av_frame_alloc());
            if (!converted_) return fail();
            converted_->format = format_;
            converted_->width = width_;
            converted_->height = height_;
            if (av_frame_get_buffer(converted_.get(), 0) < 0) return fail();
        }
        bool ok = av_frame_make_writable(converted_.get()) >= 0 &&
                  converter_.convert(decoded_.get(), converted_.get());
        av_frame_unref(decoded_.get());
        if (!ok) return fail();
        frame = converted_.get();
        return true;
    }

    bool fail() {
        failed_ = true;
        return false;
    }

    WorkingMovieFile& file_;
    const std::vector<VideoRun>& runs_;
    const std::vector<size_t>& byId_;
    std::vector<FramePlace> shown_;
    int width_, height_;
    AVPixelFormat format_;
    size_t shownCursor_ = 0;
    size_t runIndex_ = 0;
    int64_t next_ = 0, to_ = 0;  // packets of the run still to send
    std::pair<size_t, int64_t> position_{SIZE_MAX, 0};  // the last packet sent
    CodecContext decoder_;
    const VideoRunConfig* decoderConfig_ = nullptr;
    std::deque<Fed> fed_;
    int64_t serial_ = 0;
    bool draining_ = false;
    bool done_ = false;
    Frame decoded_, converted_;
    PictureConverter converter_;
    bool failed_ = false;
};

}  // namespace

std::vector<FramePlace> ChooseShownFrames(std::vector<FramePlace> frames) {
    std::sort(frames.begin(), frames.end(), [](const FramePlace& a, const FramePlace& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::vector<FramePlace> shown;
    for (size_t i = 0; i < frames.size(); ++i)
        if (i + 1 == frames.size() || frames[i + 1].tick != frames[i].tick) shown.push_back(frames[i]);
    return shown;
}

std::unique_ptr<FrameSource> ReadShownFrames(WorkingMovieFile& file, const std::vector<VideoRun>& runs,
                                             const std::vector<size_t>& byId, std::vector<FramePlace> shown,
                                             int width, int height, AVPixelFormat format) {
    return std::make_unique<ShownFrames>(file, runs, byId, std::move(shown), width, height, format);
}

}  // namespace platform
