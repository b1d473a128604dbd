#include "platform/playback/TrackReader.h"

namespace platform {

TrackReader::TrackReader(std::unique_ptr<AudioDecoder> decoder, DecoderSide side)
    : decoder_(std::move(decoder)), side_(side) {}

bool TrackReader::setFormat(int sampleRate, int channels) {
    return decoder_->setFormat(PcmFormat{sampleRate, channels, PcmSampleFormat::Float32});
}

void TrackReader::mark(RingMarker::Kind kind, int64_t trackFrame) {
    held_[heldCount_++] = RingMarker{side_.writePosition(), kind, serial_, trackFrame};
}

bool TrackReader::handOver() {
    int pushed = 0;
    while (pushed < heldCount_ && side_.pushMarker(held_[pushed])) ++pushed;
    for (int i = pushed; i < heldCount_; ++i) held_[i - pushed] = held_[i];
    heldCount_ -= pushed;
    if (heldCount_ > 0) return false;
    if (heldFrames_ > 0) side_.commit(heldFrames_);
    heldFrames_ = 0;
    return true;
}

void TrackReader::beginStretch(uint32_t serial, int64_t frame) {
    serial_ = serial;
    stretchFrom_ = frame;
    stretchFrames_ = 0;
    sinceSeek_ = false;
    const bool sought = decoder_->seek(frame);
    mark(RingMarker::StretchStart, frame);
    // After a failed seek the decoder has nothing to give from `frame`: the
    // movie ends there, with none of the frames of where it stood.
    ended_ = !sought;
    if (!sought) mark(RingMarker::End, 0);
    handOver();
}

void TrackReader::endStretch(uint8_t* region, long room) {
    ended_ = true;
    // A stretch from the start that gives no frame has nothing to loop.
    const bool nothingFromStart = stretchFrom_ == 0 && stretchFrames_ == 0;
    if (!nothingFromStart && side_.loops() && decoder_->seek(0)) {
        // Read before the wrap is marked: a start that gives no frame ends
        // the movie as an unreadable file does, instead of wrapping again.
        const long count = decoder_->read(&region, room);
        if (count > 0) {
            mark(RingMarker::Wrap, 0);
            heldFrames_ = size_t(count);
            stretchFrom_ = 0;
            stretchFrames_ = count;
            ended_ = false;
            handOver();
            return;
        }
    }
    mark(RingMarker::End, 0);
    handOver();
}

bool TrackReader::step() {
    if (heldCount_ > 0 && !handOver()) return false;
    const SeekMailbox::Request wanted = side_.latestSeek();
    if (wanted.serial != serial_) {
        beginStretch(wanted.serial, wanted.frame);
        return true;
    }
    if (ended_) return false;
    // Filled to a little short of full, and woken again at half: few
    // wake-ups. What is left over takes the first frames after a seek at
    // once, whatever stands before them, which the renderer will skip.
    if (side_.freeFrames() < (sinceSeek_ ? side_.capacity() / 8 : 1)) return false;
    size_t room = 0;
    uint8_t* region = reinterpret_cast<uint8_t*>(side_.writeRegion(&room));
    const long count = decoder_->read(&region, long(room));
    sinceSeek_ = true;
    if (count > 0) {
        side_.commit(size_t(count));
        stretchFrames_ += count;
    } else {
        endStretch(region, long(room));
    }
    return true;
}

}  // namespace platform
