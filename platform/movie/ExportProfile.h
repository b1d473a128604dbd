// Export settings ("profile"): text of key=value lines. `video_encoder` and
// `audio_encoder` name FFmpeg encoders; every other key is an FFmpeg option
// of one of them, marked with the stream it goes to as in `b:a=192k` or
// `flags:v=+qscale`. `#` starts a comment; blank lines are skipped; a key
// given twice keeps its last value.
#pragma once

#include <map>
#include <string>

namespace platform {

struct EncoderSettings {
    std::string encoder;
    std::map<std::string, std::string> options;
    bool operator==(const EncoderSettings& o) const { return encoder == o.encoder && options == o.options; }
    bool operator!=(const EncoderSettings& o) const { return !(*this == o); }
};

struct ExportSettings {
    EncoderSettings video;
    EncoderSettings audio;
};

// The settings used when no profile can be read: MPEG-4 video at a high
// constant quality, AAC audio.
ExportSettings DefaultExportSettings();

// A stream whose encoder `text` names gets the profile's options alone; a
// stream whose encoder it does not name keeps the default's encoder and
// options, the profile's options for it added. False, with the reason naming
// the line, for a line that is not key=value or a key of no stream.
bool ParseExportProfile(const std::string& text, ExportSettings& settings, std::string& error);

// The FFmpeg options of the MPEG-4 video that images are added with, at a
// codec quality (see codecHighQuality).
EncoderSettings VideoSettingsForQuality(int codecQuality);

}  // namespace platform
