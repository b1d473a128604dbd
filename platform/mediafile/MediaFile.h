// A media file opened for reading: its duration and its tracks in file order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/mediafile/MovieTime.h"

namespace platform {

enum class MediaType { Audio, Video, Other };

struct MediaTrack {
    std::string filePath;  // the file the track belongs to
    int streamIndex = 0;   // FFmpeg's index of the stream in that file
    MediaType mediaType = MediaType::Other;
    MovieTime duration;
};

class MediaFile {
public:
    // Null when FFmpeg cannot read the file as media.
    static std::unique_ptr<MediaFile> open(const std::string& path);

    const std::string& path() const { return path_; }
    MovieTime duration() const { return duration_; }
    // Cover pictures stored in audio files are not tracks.
    const std::vector<MediaTrack>& tracks() const { return tracks_; }

private:
    std::string path_;
    MovieTime duration_;
    std::vector<MediaTrack> tracks_;
};

}  // namespace platform
