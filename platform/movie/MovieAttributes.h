// Attributes the movie's editing and export calls take.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Codec quality runs from 0 (least) to 1024 (lossless).
constexpr int codecHighQuality = 0x300;

// How an added image is compressed and timed.
struct ImageAttributes {
    std::string codecType;  // "mp4v": MPEG-4 video
    int codecQuality = codecHighQuality;
    long trackTimeScale = 600;  // ticks per second of the video track
};
constexpr uint32_t kQTFileTypeMP4 = 0x6d706734;  // 'mpg4'

struct ExportAttributes {
    bool movieExport = false;
    uint32_t exportType = 0;
    // The export settings file's bytes (see ExportProfile.h); none: defaults.
    std::optional<std::string> exportSettings;
};

}  // namespace platform
