/*
 * Turns images and audio segments given in movie times into track ticks and file records. Images
 * go on to the video track, while audio segments are kept as edits that refer to their source by
 * path and stream index. Both append to the same file, so queued video is finished before an
 * edit's record is written. An export closes the video run, writes the outstanding edits, and then
 * works from the file together with the runs, frames and edits held in memory.
 */
#include "platform/movie/WritableMovie.h"

#include "platform/ffmpeg/FFmpegSupport.h"
#include "platform/movie/ExportProfile.h"
#include "platform/movie/MovieExporter.h"
#include "platform/movie/VideoTrackWriter.h"
#include "platform/movie/WorkingMovieFile.h"
#include "platform/systemlog/SystemLog.h"

namespace platform {
namespace {

bool validTime(MovieTime t) { return t.timeScale > 0 && t.timeValue >= 0; }

// Ticks of `t` at `scale`; false when they would not fit.
bool ticksAt(MovieTime t, long scale, int64_t& ticks) {
    // The product is taken in 128 bits because a 64-bit one could overflow before the division.
    // The division drops the fraction: 1001/30000 at scale 600 is 20.02 and gives 20. Callers
    // check the time first, so the divisor is above zero.
    __int128 scaled = __int128(t.timeValue) * scale / t.timeScale;
    if (scaled > INT64_MAX) return false;
    ticks = int64_t(scaled);
    return true;
}

bool sameLength(MovieTime a, MovieTime b) {
    // Cross-multiplied, so lengths in different scales compare exactly, without rounding: 1/2
    // equals 300/600 because 1 * 600 == 300 * 2.
    return __int128(a.timeValue) * b.timeScale == __int128(b.timeValue) * a.timeScale;
}

}  // namespace

// file_ is declared before video_, so it is built first and destroyed last; the track writer holds
// a reference to it throughout.
WritableMovie::WritableMovie(std::unique_ptr<WorkingMovieFile> file)
    : file_(std::move(file)), video_(std::make_unique<VideoTrackWriter>(*file_)) {}

WritableMovie::~WritableMovie() {
    // What the encoder still holds goes to the file before it closes.
    video_->endRun();
}

std::unique_ptr<WritableMovie> WritableMovie::initToWritableFile(const std::string& path) {
    auto file = WorkingMovieFile::create(path);
    if (!file) return nullptr;
    return std::unique_ptr<WritableMovie>(new WritableMovie(std::move(file)));
}

bool WritableMovie::isWorkingMovieFile(const std::string& path) { return WorkingMovieFile::hasHeader(path); }

bool WritableMovie::addImage(const Image& image, MovieTime duration, const ImageAttributes& attributes) {
    if (!validTime(currentTime_) || !validTime(duration)) return false;
    // Once the track has a scale it wins over the attributes', so all ticks count in one unit.
    long scale = video_->timeScale() > 0 ? video_->timeScale() : attributes.trackTimeScale;
    if (scale <= 0) return false;
    int64_t tick = 0, ticks = 0;
    // A duration shorter than one tick is refused: 1/1000 at scale 600 is 0.6 and rounds down to
    // 0.
    if (!ticksAt(currentTime_, scale, tick) || !ticksAt(duration, scale, ticks) || ticks <= 0) return false;
    if (!video_->addImage(image, tick, ticks, attributes)) return false;
    // Kept in the track's own scale, so the next image starts exactly where this one ends. A
    // refused image leaves the current time alone.
    currentTime_ = MakeTime(tick + ticks, scale);
    return true;
}

bool WritableMovie::insertSegmentOfTrack(const MediaTrack& track, MovieTimeRange source,
                                         MovieTimeRange destination) {
    if (track.mediaType != MediaType::Audio) return false;
    // The file takes one writer at a time: frames still being compressed go first.
    video_->finishQueued();
    if (!validTime(source.time) || !validTime(source.duration) || !validTime(destination.time) ||
        !validTime(destination.duration) || !sameLength(source.duration, destination.duration))
        return false;
    int64_t end = 0;
    // The destination's end, in the duration's scale, must fit 64 bits. Comparing with INT64_MAX -
    // end tests that without overflowing.
    if (!ticksAt(destination.time, destination.duration.timeScale, end) ||
        destination.duration.timeValue > INT64_MAX - end)
        return false;
    AudioEdit edit;
    edit.path = track.filePath;
    edit.streamIndex = track.streamIndex;
    edit.source = source;
    edit.destination = destination;
    // The edit is the movie's from here, whether or not the disk has room for
    // its record now: one that finds none is written with the next, or at the
    // export.
    edits_.push_back(edit);
    writeEdits();
    return true;
}

// editsWritten_ moves on only after a successful append, so a retry resumes at the edit that
// failed and keeps the order. With three edits and the second failing it stays 1, and the next
// call starts at edits_[1].
bool WritableMovie::writeEdits() {
    for (; editsWritten_ < edits_.size(); ++editsWritten_)
        if (file_->append(RecordType::AudioEdit, EncodeAudioEdit(edits_[editsWritten_])) < 0) return false;
    return true;
}

bool WritableMovie::writeToFile(const std::string& path, const ExportAttributes& attributes) {
    std::string error;
    ExportSettings settings = DefaultExportSettings();
    bool ok = false;
    if (!attributes.movieExport || attributes.exportType != kQTFileTypeMP4) {
        error = "only MPEG-4 export is supported";
    } else if (attributes.exportSettings &&
               !ParseExportProfile(*attributes.exportSettings, settings, error)) {
        error = "export profile: " + error;
    } else if (!video_->endRun() || !writeEdits()) {
        error = "the working movie could not be written";
    } else {
        ok = ExportMPEG4(*file_, video_->runs(), video_->frames(), video_->timeScale(), edits_, settings, path,
                         error);
    }
    if (!ok) SystemLog("Movie export to " + path + " failed: " + error);
    return ok;
}

}  // namespace platform
