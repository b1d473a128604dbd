#include "platform/ffmpeg/FFmpegSupport.h"

#include <mutex>

namespace platform::ffmpeg {

void initialise() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

InputFormat openInput(const std::string& path) {
    initialise();
    AVFormatContext* context = nullptr;
    if (path.empty() || avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0)
        return nullptr;
    InputFormat input(context);
    if (avformat_find_stream_info(input.get(), nullptr) < 0) return nullptr;
    return input;
}

}  // namespace platform::ffmpeg
