/*
 * Reads a media file's streams through FFmpeg and keeps a plain description of them. The MediaFile
 * holds no handle to the input, so a reader opens the file again by the path and stream index kept
 * in each track. Two helpers give each stream its type and duration, and the longest track stands
 * in where the container tells no duration.
 */
#include "platform/mediafile/MediaFile.h"

#include "platform/ffmpeg/FFmpegSupport.h"

namespace platform {
namespace {

MediaType mediaTypeOf(const AVStream* stream) {
    switch (stream->codecpar->codec_type) {
        case AVMEDIA_TYPE_AUDIO: return MediaType::Audio;
        case AVMEDIA_TYPE_VIDEO: return MediaType::Video;
        default: return MediaType::Other;
    }
}

MovieTime streamDuration(const AVFormatContext* input, const AVStream* stream) {
    // With a numerator of 1 the ticks carry over unrounded: 96000 ticks of 1/48000 stay 96000 at
    // scale 48000, two seconds.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration >= 0 && stream->time_base.num == 1)
        return MakeTime(stream->duration, stream->time_base.den);
    // 1001/30000 is no whole number of ticks per second, so such times become microseconds: 300
    // ticks give 10010000.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration >= 0)
        return MakeTime(av_rescale_q(stream->duration, stream->time_base, AVRational{1, AV_TIME_BASE}),
                        AV_TIME_BASE);
    if (input->duration != AV_NOPTS_VALUE && input->duration >= 0)
        return MakeTime(input->duration, AV_TIME_BASE);
    return MakeTime(0, AV_TIME_BASE);
}

}  // namespace

std::unique_ptr<MediaFile> MediaFile::open(const std::string& path) {
    ffmpeg::InputFormat input = ffmpeg::OpenInput(path);
    if (!input) return nullptr;
    auto file = std::make_unique<MediaFile>();
    file->path_ = path;
    MovieTime longest = MakeTime(0, AV_TIME_BASE);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        // A skipped picture still uses up an index, so streamIndex can differ from the position in
        // tracks_.
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        MediaTrack track;
        track.filePath = path;
        track.streamIndex = int(i);
        track.mediaType = mediaTypeOf(stream);
        track.duration = streamDuration(input.get(), stream);
        if (double(track.duration.timeValue) / double(track.duration.timeScale) >
            double(longest.timeValue) / double(longest.timeScale))
            longest = track.duration;
        file->tracks_.push_back(track);
    }
    // The container's own figure when it has one, else the longest track.
    file->duration_ = input->duration != AV_NOPTS_VALUE && input->duration >= 0
                          ? MakeTime(input->duration, AV_TIME_BASE)
                          : longest;
    return file;
}

}  // namespace platform
