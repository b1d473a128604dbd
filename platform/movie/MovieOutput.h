// FFmpeg's MPEG-4 muxer writing through our own I/O onto a file descriptor.
#pragma once

#include <memory>
#include <string>

#include "platform/ffmpeg/FFmpegSupport.h"

namespace platform {

class MovieOutput {
public:
    // False with `error` set when the muxer cannot be made.
    bool open(int fd, std::string& error);
    ~MovieOutput();

    // A new stream, null when out of memory.
    AVStream* addStream();
    // A muxer option, given when the file is started.
    void setOption(const char* key, const std::string& value);
    bool start(std::string& error);
    // Packets are written as they come: the caller interleaves them.
    bool write(AVPacket* packet, std::string& error);
    bool finish(std::string& error);

private:
    struct Position {
        int fd = -1;
        int64_t position = 0;
        int64_t size = 0;
    };
    static int writeBytes(void* opaque, uint8_t* data, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);

    AVFormatContext* context_ = nullptr;
    AVDictionary* options_ = nullptr;
    Position out_;
};

}  // namespace platform
