#include "platform/movie/MovieExporter.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "platform/movie/AudioTrackEncoder.h"
#include "platform/movie/EncoderSetup.h"
#include "platform/movie/ExportVideo.h"

namespace platform {

using namespace ffmpeg;

namespace {

struct OutputCloser {
    void operator()(AVFormatContext* c) const {
        if (c->pb) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
using Output = std::unique_ptr<AVFormatContext, OutputCloser>;

std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A new, empty file beside `path` that the export writes before it takes
// the target's place.
std::string makePartialFile(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = path + ".partial-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) break;
    }
    return std::string();
}

bool fail(std::string& error, const std::string& reason) {
    error = reason;
    return false;
}

}  // namespace

bool ExportMPEG4(WorkingMovieFile& file, const std::vector<VideoRun>& runs, long videoTimeScale,
                 const std::vector<AudioEdit>& edits, const ExportSettings& settings, const std::string& path,
                 std::string& error) {
    initialise();
    if (path.empty()) return fail(error, "no target path");
    // Both encoders are opened first, so that a bad profile fails before any file is touched.
    CodecContext audioEncoder = OpenAudioEncoder(settings.audio, true, error);
    if (!audioEncoder) return false;
    std::vector<AudioPiece> pieces = LayOutAudio(edits, audioEncoder->sample_rate);
    std::unique_ptr<AudioTrackEncoder> audio;
    if (!pieces.empty()) {
        audio = std::make_unique<AudioTrackEncoder>(std::move(audioEncoder), std::move(pieces));
        if (!audio->ready()) return fail(error, "audio encoder '" + settings.audio.encoder + "' takes samples in a format the decoders do not give");
    }
    std::unique_ptr<VideoPacketSource> video =
        MakeVideoPacketSource(file, runs, settings.video, folderOf(path), error);
    if (!video && !error.empty()) return false;
    if (!video && !audio) return fail(error, "the movie has neither frames nor audio");

    std::string partial = makePartialFile(path);
    if (partial.empty()) return fail(error, "cannot create a file beside " + path);
    AVFormatContext* context = nullptr;
    if (avformat_alloc_output_context2(&context, nullptr, "mp4", partial.c_str()) < 0 || !context) {
        ::unlink(partial.c_str());
        return fail(error, "no MPEG-4 muxer");
    }
    Output output(context);
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVRational videoTicks{1, int(videoTimeScale > 0 ? videoTimeScale : 10000)};
    if (video) {
        videoStream = avformat_new_stream(context, nullptr);
        if (!videoStream) return fail(error, "out of memory");
        video->fillParameters(videoStream->codecpar);
        videoStream->time_base = videoTicks;
    }
    if (audio) {
        audioStream = avformat_new_stream(context, nullptr);
        if (!audioStream || avcodec_parameters_from_context(audioStream->codecpar, audio->context()) < 0)
            return fail(error, "out of memory");
        audioStream->time_base = audio->context()->time_base;
    }

    auto abandon = [&](const std::string& reason) {
        if (context->pb) avio_closep(&context->pb);
        ::unlink(partial.c_str());
        return fail(error, reason);
    };
    int status = avio_open(&context->pb, partial.c_str(), AVIO_FLAG_WRITE);
    if (status < 0) return abandon("cannot write " + partial + ": " + errorText(status));
    status = avformat_write_header(context, nullptr);
    if (status < 0) return abandon("cannot start the MPEG-4 file: " + errorText(status));

    Packet videoPacket(av_packet_alloc()), audioPacket(av_packet_alloc());
    if (!videoPacket || !audioPacket) return abandon("out of memory");
    bool haveVideo = video && video->next(videoPacket.get());
    bool haveAudio = audio && audio->next(audioPacket.get());
    AVRational audioTicks = audio ? audio->context()->time_base : AVRational{1, 1};
    while (haveVideo || haveAudio) {
        // Whichever is due first goes next, so that the muxer holds little.
        bool takeVideo = haveVideo && (!haveAudio || av_compare_ts(videoPacket->dts, videoTicks,
                                                                   audioPacket->dts, audioTicks) <= 0);
        AVPacket* packet = takeVideo ? videoPacket.get() : audioPacket.get();
        AVStream* stream = takeVideo ? videoStream : audioStream;
        av_packet_rescale_ts(packet, takeVideo ? videoTicks : audioTicks, stream->time_base);
        packet->stream_index = stream->index;
        status = av_interleaved_write_frame(context, packet);
        if (status < 0) return abandon("cannot write the MPEG-4 file: " + errorText(status));
        if (takeVideo)
            haveVideo = video->next(videoPacket.get());
        else
            haveAudio = audio->next(audioPacket.get());
    }
    if (video && video->failed()) return abandon("the video could not be read back from the working movie");
    if (audio && audio->failed()) return abandon("the audio could not be encoded");
    status = av_write_trailer(context);
    if (status < 0) return abandon("cannot finish the MPEG-4 file: " + errorText(status));
    status = avio_closep(&context->pb);
    if (status < 0) return abandon("cannot finish the MPEG-4 file: " + errorText(status));
    if (std::rename(partial.c_str(), path.c_str()) != 0) return abandon("cannot replace " + path);
    return true;
}

}  // namespace platform
