#include "platform/movie/MovieExporter.h"


#include <algorithm>
#include <memory>

#include "platform/movie/ParallelAudioEncoder.h"
#include "platform/movie/EncoderSetup.h"
#include "platform/movie/ExportBudget.h"
#include "platform/movie/ExportVideo.h"
#include "platform/movie/HiddenOutputFile.h"
#include "platform/movie/PositionedIO.h"
#include "platform/movie/ShownFrames.h"
#include "platform/movie/TrackTimescale.h"

namespace platform {

using namespace ffmpeg;

namespace {

// The muxer writes through our own I/O onto the hidden file's descriptor.
struct FileOutput {
    int fd = -1;
    int64_t position = 0;
    int64_t size = 0;
};

// FFmpeg 6 passes the bytes as non-const.
int writeOutput(void* opaque, uint8_t* data, int size) {
    auto* out = static_cast<FileOutput*>(opaque);
    if (!WriteAll(out->fd, reinterpret_cast<const char*>(data), size_t(size), out->position)) return AVERROR(EIO);
    out->position += size;
    out->size = std::max(out->size, out->position);
    return size;
}

int64_t seekOutput(void* opaque, int64_t offset, int whence) {
    auto* out = static_cast<FileOutput*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return out->size;
        case SEEK_SET: break;
        case SEEK_CUR: offset += out->position; break;
        case SEEK_END: offset += out->size; break;
        default: return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    out->position = offset;
    return offset;
}

struct OutputCloser {
    void operator()(AVFormatContext* c) const {
        if (c->pb) {
            av_freep(&c->pb->buffer);
            avio_context_free(&c->pb);
        }
        avformat_free_context(c);
    }
};
using Output = std::unique_ptr<AVFormatContext, OutputCloser>;

bool fail(std::string& error, const std::string& reason) {
    error = reason;
    return false;
}

}  // namespace

bool ExportMPEG4(WorkingMovieFile& file, const std::vector<VideoRun>& runs, const std::vector<FramePlace>& frames,
                 long videoTimeScale, const std::vector<AudioEdit>& edits, const ExportSettings& settings,
                 const std::string& path, std::string& error) {
    Initialise();
    if (path.empty()) return fail(error, "no target path");
    // Both encoders are opened first, so that a bad profile fails before any file is touched.
    CodecContext audioEncoder = OpenAudioEncoder(settings.audio, true, error);
    if (!audioEncoder) return false;
    std::vector<AudioPiece> pieces = LayOutAudio(edits, audioEncoder->sample_rate);
    const ExportBudget budget = ExportBudgetFor(Processors());
    // The audio is encoded on threads of its own from here on, beside the video.
    std::unique_ptr<ParallelAudioEncoder> audio;
    if (!pieces.empty()) {
        audio = ParallelAudioEncoder::start(settings.audio, std::move(audioEncoder), std::move(pieces),
                                            budget.audioThreads, error);
        if (!audio) return false;
    }
    if (videoTimeScale <= 0) videoTimeScale = 10000;
    std::vector<FramePlace> shown = ChooseShownFrames(frames);
    long trackScale = TrackTimescale(shown, videoTimeScale);
    if (trackScale == 0) return fail(error, "the frames' times are too far apart for an MPEG-4 track");
    std::unique_ptr<VideoPacketSource> video =
        MakeVideoPacketSource(file, runs, std::move(shown), settings.video, budget.videoThreads, error);
    if (!video && !error.empty()) return false;
    if (!video && !audio) return fail(error, "the movie has neither frames nor audio");

    std::unique_ptr<HiddenOutputFile> target = HiddenOutputFile::create(path, error);
    if (!target) return false;
    AVFormatContext* context = nullptr;
    if (avformat_alloc_output_context2(&context, nullptr, "mp4", nullptr) < 0 || !context)
        return fail(error, "no MPEG-4 muxer");
    Output output(context);
    FileOutput out;
    out.fd = target->fd();
    constexpr int kBufferSize = 1 << 18;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buffer) return fail(error, "out of memory");
    context->pb = avio_alloc_context(buffer, kBufferSize, 1, &out, nullptr, writeOutput, seekOutput);
    if (!context->pb) {
        av_free(buffer);
        return fail(error, "out of memory");
    }
    context->pb->seekable = AVIO_SEEKABLE_NORMAL;
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVRational videoTicks{1, int(videoTimeScale)};
    AVDictionary* muxerOptions = nullptr;
    std::unique_ptr<AVDictionary*, void (*)(AVDictionary**)> freeOptions(&muxerOptions, av_dict_free);
    if (video) {
        videoStream = avformat_new_stream(context, nullptr);
        if (!videoStream) return fail(error, "out of memory");
        video->fillParameters(videoStream->codecpar);
        videoStream->time_base = AVRational{1, int(trackScale)};
        // Else the muxer would take a finer scale of its own.
        av_dict_set(&muxerOptions, "video_track_timescale", std::to_string(trackScale).c_str(), 0);
    }
    if (audio) {
        audioStream = avformat_new_stream(context, nullptr);
        if (!audioStream || avcodec_parameters_from_context(audioStream->codecpar, audio->context()) < 0)
            return fail(error, "out of memory");
        audioStream->time_base = audio->context()->time_base;
    }

    // The hidden file goes with `target` when the export fails.
    int status = avformat_write_header(context, &muxerOptions);
    if (status < 0) return fail(error, "cannot start the MPEG-4 file: " + ErrorText(status));

    Packet videoPacket(av_packet_alloc()), audioPacket(av_packet_alloc());
    if (!videoPacket || !audioPacket) return fail(error, "out of memory");
    bool haveVideo = video && video->next(videoPacket.get());
    bool haveAudio = audio && audio->next(audioPacket.get());
    AVRational audioTicks = audio ? audio->context()->time_base : AVRational{1, 1};
    int64_t lastDts[2] = {AV_NOPTS_VALUE, AV_NOPTS_VALUE};
    while (haveVideo || haveAudio) {
        // Whichever is due first goes next, so that the muxer holds little.
        bool takeVideo = haveVideo && (!haveAudio || av_compare_ts(videoPacket->dts, videoTicks,
                                                                   audioPacket->dts, audioTicks) <= 0);
        AVPacket* packet = takeVideo ? videoPacket.get() : audioPacket.get();
        AVStream* stream = takeVideo ? videoStream : audioStream;
        av_packet_rescale_ts(packet, takeVideo ? videoTicks : audioTicks, stream->time_base);
        packet->stream_index = stream->index;
        // The muxer would move a packet that no track can time and go on.
        int64_t& last = lastDts[takeVideo ? 0 : 1];
        if (!FitsTrack(packet->duration) || (last != AV_NOPTS_VALUE && !FitsTrack(packet->dts - last)))
            return fail(error, "the movie's times are too far apart for an MPEG-4 track");
        last = packet->dts;
        // Already in time order: the muxer's own interleaving would hold every
        // video packet once the audio has ended, up to its limit of 10 s.
        status = av_write_frame(context, packet);
        av_packet_unref(packet);
        if (status < 0) return fail(error, "cannot write the MPEG-4 file: " + ErrorText(status));
        if (takeVideo)
            haveVideo = video->next(videoPacket.get());
        else
            haveAudio = audio->next(audioPacket.get());
    }
    if (video && video->failed()) return fail(error, "the video could not be read back from the working movie");
    if (audio && audio->failed()) return fail(error, "the audio could not be encoded");
    status = av_write_trailer(context);
    if (status < 0) return fail(error, "cannot finish the MPEG-4 file: " + ErrorText(status));
    avio_flush(context->pb);
    if (context->pb->error < 0) return fail(error, "cannot finish the MPEG-4 file: " + ErrorText(context->pb->error));
    return target->commit(error);
}

}  // namespace platform
