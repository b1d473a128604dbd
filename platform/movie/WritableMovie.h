// A writable movie: its file at the working movie path holds what is added
// as it is added; the export writes an MPEG-4 file elsewhere.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/images/BitmapImage.h"
#include "platform/mediafile/MediaFile.h"
#include "platform/mediafile/MovieTime.h"
#include "platform/movie/AudioTimeline.h"
#include "platform/movie/MovieAttributes.h"

namespace platform {

class VideoTrackWriter;
class WorkingMovieFile;

class WritableMovie {
public:
    // Null when the file cannot be created: its folder does not exist,
    // something already lies at `path`, or it cannot be written.
    static std::unique_ptr<WritableMovie> initToWritableFile(const std::string& path);
    // True when `path` is a file that a WritableMovie wrote.
    static bool isWorkingMovieFile(const std::string& path);

    ~WritableMovie();
    WritableMovie(const WritableMovie&) = delete;
    WritableMovie& operator=(const WritableMovie&) = delete;

    MovieTime currentTime() const { return currentTime_; }
    void setCurrentTime(MovieTime time) { currentTime_ = time; }

    // Adds the image at the current time for `duration`, compressed as the
    // attributes say; the current time moves to the image's end. Frames keep
    // their own times whatever order they are added in.
    bool addImage(const Image& image, MovieTime duration, const ImageAttributes& attributes);
    // Places `source` of an audio track at `destination` (of the same length).
    bool insertSegmentOfTrack(const MediaTrack& track, MovieTimeRange source, MovieTimeRange destination);
    // Exports as an MPEG-4 file (the only type) with the attributes' settings,
    // or the default settings when there are none. A failure is logged.
    bool writeToFile(const std::string& path, const ExportAttributes& attributes);

private:
    explicit WritableMovie(std::unique_ptr<WorkingMovieFile> file);
    // Writes the records of the edits not yet in the file; false when one
    // still finds no room.
    bool writeEdits();

    std::unique_ptr<WorkingMovieFile> file_;
    std::unique_ptr<VideoTrackWriter> video_;
    std::vector<AudioEdit> edits_;
    size_t editsWritten_ = 0;  // the first edits_, whose records are in the file
    MovieTime currentTime_{0, 600};
};

}  // namespace platform
