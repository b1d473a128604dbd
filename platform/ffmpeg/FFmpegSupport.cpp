/*
 * Opens local media for FFmpeg through a descriptor opened here. OpenInput wraps the descriptor in
 * an AVIOContext, whose callbacks read and seek it, and returns a format context with its stream
 * information read. FFmpeg leaves such custom I/O to its owner, so each way out, the closer
 * included, must end in closeLocalFile once a format context no longer uses it.
 */
#include "platform/ffmpeg/FFmpegSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <mutex>

#include "platform/files/RegularFile.h"

namespace platform::ffmpeg {
namespace {

constexpr int kReadBufferBytes = 64 * 1024;

// The opaque pointer holds the descriptor's number itself, not an address, so there is nothing to
// allocate or free for it.
int fileOf(void* opaque) { return int(reinterpret_cast<intptr_t>(opaque)); }

int readLocalFile(void* opaque, uint8_t* buffer, int size) {
    for (;;) {
        const ssize_t got = ::read(fileOf(opaque), buffer, size_t(size));
        if (got > 0) return int(got);
        // FFmpeg expects its own end code here; a plain 0 does not mean the end of the file to it.
        if (got == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

int64_t seekLocalFile(void* opaque, int64_t offset, int whence) {
    // A request for the size, not a move: the read position stays where it is.
    if (whence & AVSEEK_SIZE) {
        struct stat status;
        return ::fstat(fileOf(opaque), &status) == 0 ? int64_t(status.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is FFmpeg's own flag and no part of a whence that lseek knows, so it is masked
    // out.
    const off_t position = ::lseek(fileOf(opaque), off_t(offset), whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : int64_t(position);
}

void closeLocalFile(AVIOContext* io) {
    // Read before the context that holds it is freed.
    const int file = fileOf(io->opaque);
    // FFmpeg may have put another buffer in place of the one it was given, so the current one is
    // freed; avio_context_free does not free it.
    av_freep(&io->buffer);
    avio_context_free(&io);
    ::close(file);
}

// The file FFmpeg reads: opened here, and only when it is a regular file, so
// that the checked file is the one read.
AVIOContext* openLocalFile(const std::string& absolutePath) {
    const int file = OpenRegularFileToRead(absolutePath);
    if (file < 0) return nullptr;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kReadBufferBytes));
    AVIOContext* io = buffer ? avio_alloc_context(buffer, kReadBufferBytes, 0,
                                                  reinterpret_cast<void*>(intptr_t(file)), readLocalFile,
                                                  nullptr, seekLocalFile)
                             : nullptr;
    // Covers both failed allocations: av_free accepts the null buffer.
    if (!io) {
        av_free(buffer);
        ::close(file);
    }
    return io;
}

}  // namespace

void FormatInputCloser::operator()(AVFormatContext* c) const {
    // Taken before avformat_close_input frees the context that points to it. The flag is set by
    // avformat_open_input when it finds pb already filled in.
    AVIOContext* own = (c->flags & AVFMT_FLAG_CUSTOM_IO) ? c->pb : nullptr;
    avformat_close_input(&c);
    if (own) closeLocalFile(own);
}

void Initialise() {
    static std::once_flag once;
    // The level is one setting for the whole process, so it is set only once.
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

InputFormat OpenInput(const std::string& path) {
    Initialise();
    if (path.empty()) return nullptr;
    std::error_code error;
    // FFmpeg resolves a playlist's relative entries against this name, and the leading slash keeps
    // a colon in a file name from reading as a protocol.
    const std::string absolutePath = std::filesystem::absolute(path, error).string();
    if (error) return nullptr;
    AVIOContext* io = openLocalFile(absolutePath);
    if (!io) return nullptr;
    AVFormatContext* context = avformat_alloc_context();
    if (!context) {
        closeLocalFile(io);
        return nullptr;
    }
    context->pb = io;
    // Whatever the file refers to (a playlist's entries, a reference movie's
    // media) may be a local file too, and nothing else.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int status = avformat_open_input(&context, absolutePath.c_str(), nullptr, &options);
    // avformat_open_input leaves the options it did not use in the dictionary, so it is freed on
    // success and failure alike.
    av_dict_free(&options);
    if (status < 0) {  // the context is freed, the file is still ours
        closeLocalFile(io);
        return nullptr;
    }
    // From here input owns the context and, through its closer, the file, so the failure below
    // needs no cleanup of its own.
    InputFormat input(context);
    if (avformat_find_stream_info(input.get(), nullptr) < 0) return nullptr;
    return input;
}

}  // namespace platform::ffmpeg
