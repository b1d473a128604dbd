// Opening FFmpeg encoders from export settings. Every option must be known to
// the encoder it is given to and take its value; the error names the first
// that is not.
#pragma once

#include <string>

#include "platform/ffmpeg/FFmpegSupport.h"
#include "platform/movie/ExportProfile.h"

namespace platform {

struct VideoShape {
    int width = 0;
    int height = 0;
    AVRational timeBase{1, 25};   // one unit per frame
    AVRational frameRate{25, 1};
    int threads = 0;  // 0: as many as the encoder can use; the settings' own count wins
};

// Pixels are BT.709 at video range; the stream says so.
ffmpeg::CodecContext OpenVideoEncoder(const EncoderSettings& settings, const VideoShape& shape,
                                      bool globalHeader, std::string& error);
// 48 kHz stereo unless the options say otherwise.
ffmpeg::CodecContext OpenAudioEncoder(const EncoderSettings& settings, bool globalHeader,
                                      std::string& error);

}  // namespace platform
