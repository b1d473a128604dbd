/*
 * Compresses images on a worker thread into runs of packets for the working movie. addImage waits
 * until the worker is idle, writes the records left by earlier images and queues the new one; the
 * worker's compress then chooses a run, converts the picture and feeds the encoder, whose packets
 * writePacket adds to pending_. Only the calling side appends to the file, in writeRecords, while
 * the worker is idle. That waiting, not the mutex alone, keeps the two threads apart on runs_,
 * pending_ and the encoder, because compress runs unlocked.
 */
#include "platform/movie/VideoTrackWriter.h"

#include <algorithm>
#include <cmath>

#include "platform/movie/EncoderSetup.h"
#include "platform/movie/KeyFrameInterval.h"
#include "platform/movie/WorkingMovieFile.h"

namespace platform {

using namespace ffmpeg;

namespace {

// At 8 bits a component the fourth byte is skipped as padding, so alpha plays no part.
AVPixelFormat pixelFormatOf(const BitmapImage& bitmap) {
    // Components are read most significant byte first, as the bitmap keeps them.
    return bitmap.bitsPerComponent() == 16 ? AV_PIX_FMT_RGBA64BE : AV_PIX_FMT_RGB0;
}

// Uses the size in points, or the bitmap's pixels when either side is below 1: 0.5 by 300 points
// takes the pixel size. The tests are negated so that a NaN also fails them.
bool trackSizeOf(const Image& image, int& width, int& height) {
    double w = image.pointWidth(), h = image.pointHeight();
    if (!(w >= 1 && h >= 1)) {
        w = double(image.bitmap().width());
        h = double(image.bitmap().height());
    }
    if (!(w <= 16384 && h <= 16384)) return false;
    width = int(std::lround(w));
    height = int(std::lround(h));
    return width > 0 && height > 0;
}

// The bitmap owns the pixels, so releasing the buffer made around them must free nothing.
void keepPixels(void*, uint8_t*) {}

}  // namespace

// The encoder is flushed and its records are written before the worker is told to stop.
VideoTrackWriter::~VideoTrackWriter() {
    endRun();
    {
        // Set under the mutex, so the worker cannot miss it between testing its condition and
        // going to sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

bool VideoTrackWriter::convert(const BitmapImage& bitmap) {
    Frame source(av_frame_alloc());
    if (!source) return false;
    // The bitmap's own pixels, borrowed for the conversion.
    uint8_t* pixels = const_cast<uint8_t*>(bitmap.pixels());
    // The converter needs its source in buf[0]. The read-only flag makes up for the const cast
    // away above: FFmpeg will not count the buffer as writable.
    source->buf[0] = av_buffer_create(pixels, bitmap.bytesPerRow() * bitmap.height(), keepPixels, nullptr,
                                      AV_BUFFER_FLAG_READONLY);
    if (!source->buf[0]) return false;
    source->data[0] = pixels;
    source->linesize[0] = int(bitmap.bytesPerRow());
    source->width = int(bitmap.width());
    source->height = int(bitmap.height());
    source->format = pixelFormatOf(bitmap);
    return converter_.convert(source.get(), picture_.get());
}

bool VideoTrackWriter::addImage(const Image& image, int64_t tick, int64_t duration,
                                const ImageAttributes& attributes) {
    // The last test keeps tick + duration within 64 bits.
    if (attributes.codecType != "mp4v" || tick < 0 || duration <= 0 || tick > INT64_MAX - duration)
        return false;
    // The first image to get here fixes the time scale; the scale given with later images is not
    // looked at.
    if (timeScale_ == 0) {
        if (attributes.trackTimeScale <= 0) return false;
        timeScale_ = attributes.trackTimeScale;
    }
    // The track size is fixed once too, and later images are scaled to it by the converter.
    if (width_ == 0) {
        int width = 0, height = 0;
        if (!trackSizeOf(image, width, height)) return false;
        width_ = width, height_ = height;
    }
    QueuedImage queued;
    queued.bitmap = image.sharedBitmap();
    queued.tick = tick;
    queued.duration = duration;
    queued.settings = VideoSettingsForQuality(attributes.codecQuality);
    // Refused images use up a number as well. Gaps do no harm, because ChooseShownFrames only
    // compares orders.
    queued.order = added_++;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
    // One image in the works at a time: the caller makes the next meanwhile,
    // and every image before it is in the file when the call returns.
    changed_.wait(lock, [this] { return (queue_.empty() && !compressing_) || failed_; });
    // Records that cannot be written yet stay for the next try; this image is refused.
    if (failed_ || !writeRecords()) return false;
    queue_.push_back(std::move(queued));
    changed_.notify_all();
    return true;
}

void VideoTrackWriter::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The queue decides the exit, not stopping_, so an image already queued is still
        // compressed.
        changed_.wait(lock, [this] { return !queue_.empty() || stopping_; });
        if (queue_.empty()) return;
        QueuedImage image = std::move(queue_.front());
        queue_.pop_front();
        // Set under the same lock as the pop; otherwise a waiter could find the queue empty and
        // take the worker for idle.
        compressing_ = true;
        changed_.notify_all();
        lock.unlock();
        bool ok = compress(image);
        image.bitmap.reset();
        lock.lock();
        compressing_ = false;
        // A failed compression is final: addImage refuses later images and finishQueued returns
        // false.
        if (!ok) {
            failed_ = true;
            queue_.clear();
        }
        changed_.notify_all();
    }
}

bool VideoTrackWriter::finishQueued() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && !compressing_; });
    // Written even after a failure, so packets made before it still reach the file.
    bool written = writeRecords();
    return written && !failed_;
}

// For records other than packets, `frame` and `key` go unused.
void VideoTrackWriter::record(RecordType type, uint32_t runId, std::string payload, FramePlace frame, bool key) {
    pending_.push_back(PendingRecord{type, runId, std::move(payload), frame, key});
}

bool VideoTrackWriter::writeRecords() {
    // A record that could not be written, and those after it, stay pending
    // for the next call, so that a disk short of space loses nothing.
    size_t written = 0;
    for (; written < pending_.size(); ++written) {
        PendingRecord& pending = pending_[written];
        int64_t offset = file_.append(pending.type, pending.payload);
        if (offset < 0) break;
        if (pending.type == RecordType::VideoPacket) {
            // A run's id is its index in runs_, as startRun and splitRun number them.
            VideoRun& run = runs_[pending.runId];
            // The index is known only once the packet is in the file: a run's third packet gets 2.
            pending.frame.packet = int64_t(run.places.size());
            run.places.push_back(PacketPlace{offset, pending.key});
            frames_.push_back(pending.frame);
        }
    }
    // If the fourth of five appends fails, three records go and two stay, in order.
    pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(written));
    return pending_.empty();
}

bool VideoTrackWriter::compress(const QueuedImage& image) {
    int64_t tick = image.tick, duration = image.duration;
    const EncoderSettings& settings = image.settings;
    bool backInTime = !times_.empty() && tick <= times_.lastTick();
    // A split goes on with the open encoder under a new run id, which saves a flush and another
    // opening.
    if (encoder_ && backInTime && runs_.back().config.settings == settings && canSplitRun(duration)) {
        if (!splitRun()) return false;
        backRun_ = true;
    } else if (!encoder_ || runs_.back().config.settings != settings || backInTime) {
        if (!flush() || !startRun(settings, width_, height_, duration)) return false;
        backRun_ = backInTime;
    }
    // Frames out of order make short runs: until a run begun back in time
    // holds a key frame interval, its frames are key frames, which the
    // export reads back each alone and which cost no motion search against
    // a frame of another time. Once such a run passes every frame added
    // before it, the frames are in order again from there: a key frame
    // that the export's copy can start at, and the encoder's own after it.
    bool pastAll = tick > latestTick_;
    // With latestTick_ at 20 and an interval of 12, a back run's frame at 15 is a key frame while
    // the run holds fewer than 12. One at 30 is a key frame whatever the count and clears
    // backRun_, which leaves the frames after it to the encoder.
    bool key = backRun_ && (pastAll || runs_.back().frames < runs_.back().keyFrameInterval);
    if (pastAll) backRun_ = false;
    latestTick_ = std::max(latestTick_, tick);
    // The encoder may still hold the last picture's buffers; this gives picture_ new ones in that
    // case instead of drawing over them.
    if (av_frame_make_writable(picture_.get()) < 0 || !convert(*image.bitmap)) return false;
    picture_->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    // The encoder sees the pts that times_ hands out, not the tick; writePacket looks the tick up
    // again.
    picture_->pts = times_.add(tick, duration, image.order);
    VideoRun& run = runs_.back();
    if (run.frames++ == 0) run.firstTick = tick;
    run.lastTick = tick;
    if (avcodec_send_frame(encoder_.get(), picture_.get()) < 0) return false;
    return drain(false);
}

bool VideoTrackWriter::startRun(const EncoderSettings& settings, int width, int height, int64_t duration) {
    VideoShape shape;
    shape.width = width;
    shape.height = height;
    // The frame period in seconds, reduced: a duration of 20 at 600 ticks a second gives 1/30, and
    // so a frame rate of 30.
    av_reduce(&shape.timeBase.num, &shape.timeBase.den, duration, timeScale_, INT32_MAX);
    shape.frameRate = av_inv_q(shape.timeBase);
    std::string error;
    CodecContext encoder = OpenVideoEncoder(settings, shape, true, error);
    if (!encoder) return false;
    Frame picture(av_frame_alloc());
    Packet packet(av_packet_alloc());
    if (!picture || !packet) return false;
    picture->format = encoder->pix_fmt;
    picture->width = width;
    picture->height = height;
    if (av_frame_get_buffer(picture.get(), 0) < 0) return false;

    VideoRun run;
    run.id = uint32_t(runs_.size());
    run.config.settings = settings;
    run.config.codecId = encoder->codec_id;
    run.config.width = width;
    run.config.height = height;
    run.config.pixelFormat = encoder->pix_fmt;
    run.config.timeBase = encoder->time_base;
    run.keyFrameInterval = KeyFrameInterval(encoder.get());
    if (encoder->extradata_size > 0)
        run.config.extradata.assign(reinterpret_cast<const char*>(encoder->extradata),
                                    size_t(encoder->extradata_size));
    // Everything that can fail comes before this, so a failed start adds neither a record nor a
    // run. The record must be made before `run` is moved from.
    record(RecordType::VideoRunStart, run.id, EncodeRunStart(run.id, run.config));
    runs_.push_back(std::move(run));
    encoder_ = std::move(encoder);
    picture_ = std::move(picture);
    packet_ = std::move(packet);
    // The new encoder's timestamps start afresh, so the old entries must not be matched against
    // them.
    times_.clear();
    return true;
}

bool VideoTrackWriter::canSplitRun(int64_t duration) const {
    // Nothing held back (every frame sent has its packet) and the same frame period.
    const VideoRun& run = runs_.back();
    AVRational timeBase;
    av_reduce(&timeBase.num, &timeBase.den, duration, timeScale_, INT32_MAX);
    // The periods are compared as ratios, so 40/1200 matches 1/30.
    return run.packets == run.frames && av_cmp_q(timeBase, run.config.timeBase) == 0;
}

// Needs canSplitRun to hold: a packet still held back by the encoder would be counted to the new
// run. times_ is kept, since the encoder goes on with its timestamps.
bool VideoTrackWriter::splitRun() {
    RecordWriter end;
    end.u32(runs_.back().id);
    record(RecordType::VideoRunEnd, runs_.back().id, end.payload());
    VideoRun run;
    run.id = uint32_t(runs_.size());
    run.config = runs_.back().config;
    run.keyFrameInterval = runs_.back().keyFrameInterval;
    record(RecordType::VideoRunStart, run.id, EncodeRunStart(run.id, run.config));
    runs_.push_back(std::move(run));
    return true;
}

bool VideoTrackWriter::endRun() {
    // The compressing thread is idle from here until the next image.
    bool ok = finishQueued();
    // flush comes first in the expression so that it runs even when the queued work failed. It can
    // add packets and the run's end, hence the second write below.
    ok = flush() && ok;
    return writeRecords() && ok;
}

bool VideoTrackWriter::flush() {
    if (!encoder_) return true;
    // A null frame tells the encoder that no more will come, so it gives up what it holds back.
    bool ok = avcodec_send_frame(encoder_.get(), nullptr) == 0 && drain(true);
    RecordWriter end;
    end.u32(runs_.back().id);
    record(RecordType::VideoRunEnd, runs_.back().id, end.payload());
    encoder_.reset();
    picture_.reset();
    packet_.reset();
    return ok;
}

bool VideoTrackWriter::drain(bool flushing) {
    for (;;) {
        int status = avcodec_receive_packet(encoder_.get(), packet_.get());
        // The encoder wants another frame, which is normal between images but an error once it has
        // been told there are none.
        if (status == AVERROR(EAGAIN)) return !flushing;
        if (status == AVERROR_EOF) return true;
        if (status < 0) return false;
        bool ok = writePacket(packet_.get());
        av_packet_unref(packet_.get());
        if (!ok) return false;
    }
}

bool VideoTrackWriter::writePacket(const AVPacket* packet) {
    // A packet with a pts that times_ does not know has no tick to be shown at, so it fails the
    // compression.
    if (!times_.holds(packet->pts)) return false;
    VideoPacketRecord record;
    record.runId = runs_.back().id;
    record.pts = times_.tick(packet->pts);
    record.dts = times_.tickOf(packet->dts == AV_NOPTS_VALUE ? packet->pts : packet->dts);
    record.duration = times_.duration(packet->pts);
    record.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    record.data.assign(reinterpret_cast<const char*>(packet->data), size_t(packet->size));
    VideoRun& run = runs_.back();
    // Counted when the encoder gives the packet, before it is in the file; canSplitRun compares
    // this count with the frames sent.
    if (run.packets++ == 0) run.firstDts = record.dts;
    run.lastDts = record.dts;
    // The packet index is left at 0 here for writeRecords to fill in. The local `record` hides the
    // method, hence `this->`.
    this->record(RecordType::VideoPacket, record.runId, EncodePacket(record),
                 FramePlace{record.pts, record.duration, times_.order(packet->pts), record.runId, 0}, record.key);
    return true;
}

}  // namespace platform
