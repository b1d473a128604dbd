/*
 * Gives the muxer a custom I/O context whose callbacks keep their own position and size, and write
 * to the caller's descriptor at that position. Calls go open(), addStream() and setOption(),
 * start(), write() for each packet, then finish(). The descriptor stays the caller's: it is not
 * closed here.
 */
#include "platform/movie/MovieOutput.h"

#include <algorithm>

#include "platform/movie/PositionedIO.h"

namespace platform {

using namespace ffmpeg;

// FFmpeg 6 passes the bytes as non-const.
int MovieOutput::writeBytes(void* opaque, uint8_t* data, int size) {
    auto* out = static_cast<Position*>(opaque);
    if (!WriteAll(out->fd, reinterpret_cast<const char*>(data), size_t(size), out->position)) return AVERROR(EIO);
    out->position += size;
    // The size is the furthest end written, so going back to patch earlier bytes keeps it: with
    // 1000 bytes out, 8 bytes written at 40 move the position to 48 and leave the size at 1000.
    out->size = std::max(out->size, out->position);
    return size;
}

int64_t MovieOutput::seek(void* opaque, int64_t offset, int whence) {
    auto* out = static_cast<Position*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return out->size;
        case SEEK_SET: break;
        case SEEK_CUR: offset += out->position; break;
        case SEEK_END: offset += out->size; break;
        default: return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    // Nothing is done to the descriptor; the next writeBytes() uses the new position.
    out->position = offset;
    return offset;
}

bool MovieOutput::open(int fd, std::string& error) {
    if (avformat_alloc_output_context2(&context_, nullptr, "mp4", nullptr) < 0 || !context_) {
        error = "no MPEG-4 muxer";
        return false;
    }
    out_.fd = fd;
    constexpr int kBufferSize = 1 << 18;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (buffer) context_->pb = avio_alloc_context(buffer, kBufferSize, 1, &out_, nullptr, writeBytes, seek);
    if (!context_->pb) {
        // Without an I/O context the buffer has no other owner. Once there is one, the destructor
        // frees both.
        av_free(buffer);
        error = "out of memory";
        return false;
    }
    context_->pb->seekable = AVIO_SEEKABLE_NORMAL;
    context_->flags |= AVFMT_FLAG_CUSTOM_IO;
    return true;
}

MovieOutput::~MovieOutput() {
    av_dict_free(&options_);
    if (!context_) return;
    if (context_->pb) {
        // Freed through the context, because FFmpeg may have replaced the buffer that open()
        // allocated.
        av_freep(&context_->pb->buffer);
        avio_context_free(&context_->pb);
    }
    avformat_free_context(context_);
}

AVStream* MovieOutput::addStream() { return avformat_new_stream(context_, nullptr); }

void MovieOutput::setOption(const char* key, const std::string& value) {
    av_dict_set(&options_, key, value.c_str(), 0);
}

bool MovieOutput::start(std::string& error) {
    int status = avformat_write_header(context_, &options_);
    if (status < 0) error = "cannot start the MPEG-4 file: " + ErrorText(status);
    return status >= 0;
}

bool MovieOutput::write(AVPacket* packet, std::string& error) {
    // The muxer's own interleaving would hold every video packet once the
    // audio has ended, up to its limit of 10 s.
    int status = av_write_frame(context_, packet);
    // av_write_frame leaves the reference with the caller, so it is dropped here, on failure too,
    // and the packet can be filled again.
    av_packet_unref(packet);
    if (status < 0) error = "cannot write the MPEG-4 file: " + ErrorText(status);
    return status >= 0;
}

bool MovieOutput::finish(std::string& error) {
    int status = av_write_trailer(context_);
    if (status >= 0) {
        avio_flush(context_->pb);
        // Bytes are buffered, so a failed write may show only in the context's error after the
        // flush.
        status = context_->pb->error;
    }
    if (status < 0) error = "cannot finish the MPEG-4 file: " + ErrorText(status);
    return status >= 0;
}

}  // namespace platform
