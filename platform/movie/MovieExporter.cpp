/*
 * Exports the movie by pulling encoded packets from an audio and a video source and feeding them
 * to one muxer, the earlier packet first. The encoders are set up first, then a hidden file is
 * made, its streams are declared and the header, packets and trailer are written. Only then is the
 * file committed to its path, so a failure at an earlier step leaves the old file there. Each
 * helper returns false with the reason in `error`, which ends the export.
 */
#include "platform/movie/MovieExporter.h"

#include <memory>

#include "platform/movie/EncoderSetup.h"
#include "platform/movie/ExportBudget.h"
#include "platform/movie/ExportVideo.h"
#include "platform/movie/HiddenOutputFile.h"
#include "platform/movie/MovieOutput.h"
#include "platform/movie/ParallelAudioEncoder.h"
#include "platform/movie/ShownFrames.h"
#include "platform/movie/TrackTimescale.h"

namespace platform {

using namespace ffmpeg;

namespace {

bool fail(std::string& error, const std::string& reason) {
    error = reason;
    return false;
}

// What goes into the movie, each track with the time base of its packets.
struct ExportTracks {
    std::unique_ptr<ParallelAudioEncoder> audio;
    std::unique_ptr<VideoPacketSource> video;
    AVRational videoTicks{1, 1};
    long videoTrackScale = 0;
};

// Both encoders are opened before any file is touched, so that a bad
// profile fails first; the audio is encoded from here on, beside the video.
bool startTracks(WorkingMovieFile& file, const std::vector<VideoRun>& runs, const std::vector<FramePlace>& frames,
                 long videoTimeScale, const std::vector<AudioEdit>& edits, const ExportSettings& settings,
                 ExportTracks& tracks, std::string& error) {
    const ExportBudget budget = ExportBudgetFor(Processors());
    // Opened even for a movie without audio, since the edits are laid out at the encoder's own
    // sample rate. With no pieces it is closed again on return and the movie gets no audio track.
    CodecContext audioEncoder = OpenAudioEncoder(settings.audio, true, error);
    if (!audioEncoder) return false;
    std::vector<AudioPiece> pieces = LayOutAudio(edits, audioEncoder->sample_rate);
    if (!pieces.empty()) {
        tracks.audio = ParallelAudioEncoder::start(settings.audio, std::move(audioEncoder), std::move(pieces),
                                                   budget.audioThreads, error);
        if (!tracks.audio) return false;
    }
    std::vector<FramePlace> shown = ChooseShownFrames(frames);
    if (!shown.empty()) {
        tracks.videoTicks = AVRational{1, int(videoTimeScale)};
        // Worked out before `shown` is moved into the packet source below. Zero means that no
        // scale can hold the frames' times.
        tracks.videoTrackScale = TrackTimescale(shown, videoTimeScale);
        if (tracks.videoTrackScale == 0) return fail(error, "the frames' times are too far apart for an MPEG-4 track");
    }
    tracks.video = MakeVideoPacketSource(file, runs, std::move(shown), settings.video, budget, error);
    // Null with no reason given counts as a movie without video, which may still have audio. This
    // test needs `error` to be empty when the export begins, or an old message would be taken for
    // a failure here.
    if (!tracks.video && !error.empty()) return false;
    if (!tracks.video && !tracks.audio) return fail(error, "the movie has neither frames nor audio");
    return true;
}

bool addStreams(MovieOutput& output, const ExportTracks& tracks, AVStream*& video, AVStream*& audio,
                std::string& error) {
    if (tracks.video) {
        video = output.addStream();
        if (!video) return fail(error, "out of memory");
        tracks.video->fillParameters(video->codecpar);
        // The track's own scale, which may differ from the `videoTicks` the packets arrive in;
        // writeInterleaved() converts between them.
        video->time_base = AVRational{1, int(tracks.videoTrackScale)};
        // Else the muxer would take a finer scale of its own.
        output.setOption("video_track_timescale", std::to_string(tracks.videoTrackScale));
    }
    if (tracks.audio) {
        audio = output.addStream();
        if (!audio || avcodec_parameters_from_context(audio->codecpar, tracks.audio->context()) < 0)
            return fail(error, "out of memory");
        audio->time_base = tracks.audio->context()->time_base;
    }
    return true;
}

// The tracks' packets in time order: whichever is due first goes next, so
// that the muxer holds little.
bool writeInterleaved(MovieOutput& output, ExportTracks& tracks, AVStream* videoStream, AVStream* audioStream,
                      std::string& error) {
    Packet videoPacket(av_packet_alloc()), audioPacket(av_packet_alloc());
    if (!videoPacket || !audioPacket) return fail(error, "out of memory");
    VideoPacketSource* video = tracks.video.get();
    ParallelAudioEncoder* audio = tracks.audio.get();
    // One packet per track is held ready, so that their times can be compared. A false from next()
    // means either the end or a failure, told apart after the loop.
    bool haveVideo = video && video->next(videoPacket.get());
    bool haveAudio = audio && audio->next(audioPacket.get());
    AVRational audioTicks = audio ? audio->context()->time_base : AVRational{1, 1};
    int64_t lastDts[2] = {AV_NOPTS_VALUE, AV_NOPTS_VALUE};
    while (haveVideo || haveAudio) {
        // The two times are in different units, so they are compared as fractions: video at 300
        // ticks of 1/600 is 0.5 s and goes before audio at 24576 ticks of 1/48000, which is 0.512
        // s. On a tie the video goes first.
        bool takeVideo = haveVideo && (!haveAudio || av_compare_ts(videoPacket->dts, tracks.videoTicks,
                                                                   audioPacket->dts, audioTicks) <= 0);
        AVPacket* packet = takeVideo ? videoPacket.get() : audioPacket.get();
        AVStream* stream = takeVideo ? videoStream : audioStream;
        // The stream's time base is read here, after the start, because writing the header may
        // have changed it.
        av_packet_rescale_ts(packet, takeVideo ? tracks.videoTicks : audioTicks, stream->time_base);
        packet->stream_index = stream->index;
        // The muxer would move a packet that no track can time and go on.
        int64_t& last = lastDts[takeVideo ? 0 : 1];
        // Tested in the track's own ticks, after the rescaling. A track's first packet has no
        // predecessor, so only its duration is tested.
        if (!FitsTrack(packet->duration) || (last != AV_NOPTS_VALUE && !FitsTrack(packet->dts - last)))
            return fail(error, "the movie's times are too far apart for an MPEG-4 track");
        // Kept before the write, which unreferences the packet and so resets its times.
        last = packet->dts;
        if (!output.write(packet, error)) return false;
        // Only the track just written is advanced; the other's packet stays ready for the next
        // comparison.
        if (takeVideo)
            haveVideo = video->next(videoPacket.get());
        else
            haveAudio = audio->next(audioPacket.get());
    }
    if (video && video->failed()) return fail(error, "the video could not be read back from the working movie");
    if (audio && audio->failed()) return fail(error, "the audio could not be encoded");
    return true;
}

}  // namespace

bool ExportMPEG4(WorkingMovieFile& file, const std::vector<VideoRun>& runs, const std::vector<FramePlace>& frames,
                 long videoTimeScale, const std::vector<AudioEdit>& edits, const ExportSettings& settings,
                 const std::string& path, std::string& error) {
    Initialise();
    if (path.empty()) return fail(error, "no target path");
    ExportTracks tracks;
    if (!startTracks(file, runs, frames, videoTimeScale, edits, settings, tracks, error)) return false;
    // The hidden file goes with `target` when the export fails.
    std::unique_ptr<HiddenOutputFile> target = HiddenOutputFile::create(path, error);
    if (!target) return false;
    // Declared after `target`, so it is destroyed first, while the descriptor it writes to is
    // still open.
    MovieOutput output;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    // The order matters: streams and options must be known before start() writes the header, and
    // finish() must flush the last buffered bytes before commit() puts the file in place.
    if (!output.open(target->fd(), error) || !addStreams(output, tracks, videoStream, audioStream, error) ||
        !output.start(error) || !writeInterleaved(output, tracks, videoStream, audioStream, error) ||
        !output.finish(error))
        return false;
    return target->commit(error);
}

}  // namespace platform
