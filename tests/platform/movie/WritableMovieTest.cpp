/*
 * Builds movies from generated frames and a WAV tone, exports them, and reads the MP4 back through
 * libavformat to compare streams, sizes and times. A movie is created on a path that must not
 * exist yet, takes images at its current time and audio at explicit ranges, and is exported last.
 * The remaining tests give it input it must refuse and check for a false result, and for failed
 * exports also the logged reason and the absence of a file.
 */
#include "platform/movie/WritableMovie.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <filesystem>

#include "platform/mediafile/MediaFile.h"
#include "tests/media/TestMedia.h"

using namespace platform;

namespace {

// The track time scale equals the scale the tests use for image times, so durations such as 333 or
// 1000 ticks are whole numbers in the track.
ImageAttributes mpeg4() {
    ImageAttributes a;
    a.codecType = "mp4v";
    a.codecQuality = codecHighQuality;
    a.trackTimeScale = 10000;
    return a;
}

ExportAttributes exportMP4(std::optional<std::string> settings = std::nullopt) {
    ExportAttributes a;
    a.movieExport = true;
    a.exportType = kQTFileTypeMP4;
    a.exportSettings = std::move(settings);
    return a;
}

// Makes a picture that varies with index. The pixels are copied into a new array because the
// bitmap takes ownership through a unique_ptr, which a vector cannot hand over. A row is width * 4
// bytes, 32 bits to a pixel.
Image frameImage(int width, int height, int index, double pointWidth = 0, double pointHeight = 0) {
    std::vector<unsigned char> pixels = testmedia::gradientFrame(width, height, index);
    std::unique_ptr<unsigned char[]> copy(new unsigned char[pixels.size()]);
    std::copy(pixels.begin(), pixels.end(), copy.get());
    auto bitmap = BitmapImage::create(width, height, 8, 32, size_t(width) * 4, std::move(copy), pixels.size());
    return Image(std::move(bitmap), pointWidth, pointHeight);
}

// What an exported file turned out to hold. It starts at zero, so a file that cannot be opened
// reads as one without streams.
struct Probe {
    int videoStreams = 0, audioStreams = 0;
    int width = 0, height = 0;
    std::vector<double> frameTimes;  // presentation times in seconds, in file order
    double audioSeconds = 0;
};

// Opens the file, counts its streams, then reads every packet to gather video times and the end of
// the audio. A failed open returns the zeroed result, and the caller's stream counts then fail
// instead of the reader crashing.
Probe probe(const std::string& path) {
    Probe result;
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return result;
    avformat_find_stream_info(context, nullptr);
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        AVCodecParameters* p = context->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            ++result.videoStreams;
            result.width = p->width;
            result.height = p->height;
        }
        if (p->codec_type == AVMEDIA_TYPE_AUDIO) ++result.audioStreams;
    }
    AVPacket* packet = av_packet_alloc();
    int64_t audioEnd = 0;
    // Packet times are in ticks of their own stream, so they are multiplied by that stream's time
    // base to give seconds.
    while (av_read_frame(context, packet) >= 0) {
        AVStream* s = context->streams[packet->stream_index];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            result.frameTimes.push_back(double(packet->pts) * av_q2d(s->time_base));
        else
            audioEnd = std::max(audioEnd, packet->pts + packet->duration);
        // Audio length is the furthest packet end, not a sum of durations, so a late start counts
        // towards it. audioEnd keeps raw ticks across packets, which suits files with a single
        // audio stream.
        if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            result.audioSeconds = double(audioEnd) * av_q2d(s->time_base);
        // av_read_frame hands over a reference to the packet's data, which must be dropped before
        // the packet is used again.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    return result;
}

}  // namespace

TEST(WritableMovie, ExportsFramesAtTheirTimesWithAudio) {
    testmedia::TempFolder folder;
    testmedia::writeToneWav(folder.file("a.wav"), 44100, 44100);
    auto movie = WritableMovie::initToWritableFile(folder.file("work"));
    ASSERT_TRUE(movie);
    for (int i = 0; i < 10; ++i) {
        // Frame i is placed at i * 1000 ticks of 1/10000 second, so frame 3 sits at 0.3 s, and its
        // duration of 1000 ends where frame 4 begins.
        movie->setCurrentTime(MakeTime(i * 1000, 10000));
        ASSERT_TRUE(movie->addImage(frameImage(64, 48, i), MakeTime(1000, 10000), mpeg4()));
    }
    auto clip = MediaFile::open(folder.file("a.wav"));
    ASSERT_TRUE(clip);
    ASSERT_TRUE(movie->insertSegmentOfTrack(clip->tracks()[0], MakeTimeRange(ZeroTime, MakeTime(10000, 10000)),
                                            MakeTimeRange(MakeTime(0, 10000), MakeTime(10000, 10000))));
    ASSERT_TRUE(movie->writeToFile(folder.file("out.mp4"), exportMP4()));
    Probe p = probe(folder.file("out.mp4"));
    EXPECT_EQ(p.videoStreams, 1);
    EXPECT_EQ(p.audioStreams, 1);
    EXPECT_EQ(p.width, 64);
    EXPECT_EQ(p.height, 48);
    ASSERT_EQ(p.frameTimes.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(p.frameTimes[i], i * 0.1, 1e-6);
    EXPECT_NEAR(p.audioSeconds, 1.0, 0.03);
}

TEST(WritableMovie, InsertsOnlyAudioOfTheSameLength) {
    testmedia::TempFolder folder;
    testmedia::writeToneWav(folder.file("a.wav"), 44100, 44100);
    auto movie = WritableMovie::initToWritableFile(folder.file("work"));
    auto clip = MediaFile::open(folder.file("a.wav"));
    // The clip holds only sound, so a copy of its track is relabelled as video. The clip's own
    // track stays as it was for the calls below.
    MediaTrack video = clip->tracks()[0];
    video.mediaType = MediaType::Video;
    auto range = [](int64_t at, int64_t length) { return MakeTimeRange(MakeTime(at, 10000), MakeTime(length, 10000)); };
    EXPECT_FALSE(movie->insertSegmentOfTrack(video, range(0, 5000), range(0, 5000)));
    EXPECT_FALSE(movie->insertSegmentOfTrack(clip->tracks()[0], range(0, 5000), range(0, 4000)));
    // A destination starting one tick before zero is refused even though both lengths agree.
    EXPECT_FALSE(movie->insertSegmentOfTrack(clip->tracks()[0], range(0, 5000), range(-1, 5000)));
    // The same length at another time scale is the same length.
    EXPECT_TRUE(movie->insertSegmentOfTrack(clip->tracks()[0], MakeTimeRange(ZeroTime, MakeTime(1, 2)), range(0, 5000)));
}

TEST(WritableMovie, AudioAloneExportsAnAudioTrack) {
    testmedia::TempFolder folder;
    testmedia::writeToneWav(folder.file("a.wav"), 44100, 44100);
    auto movie = WritableMovie::initToWritableFile(folder.file("work"));
    auto clip = MediaFile::open(folder.file("a.wav"));
    // Puts the first half second of the tone at 0.5 s, so the track should end at 0.5 + 0.5 = 1.0
    // s.
    ASSERT_TRUE(movie->insertSegmentOfTrack(clip->tracks()[0], MakeTimeRange(ZeroTime, MakeTime(5000, 10000)),
                                            MakeTimeRange(MakeTime(5000, 10000), MakeTime(5000, 10000))));
    ASSERT_TRUE(movie->writeToFile(folder.file("out.mp4"), exportMP4()));
    Probe p = probe(folder.file("out.mp4"));
    EXPECT_EQ(p.videoStreams, 0);
    EXPECT_EQ(p.audioStreams, 1);
    EXPECT_NEAR(p.audioSeconds, 1.0, 0.03);  // silence, then the half second
}

TEST(WritableMovie, FailedExportsAreLoggedAndLeaveNoFile) {
    testmedia::TempFolder folder;
    auto movie = WritableMovie::initToWritableFile(folder.file("work"));
    // Captures stderr until GetCapturedStderr below, so the log holds the messages of all three
    // failed exports.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(movie->writeToFile(folder.file("empty.mp4"), exportMP4()));
    // With one frame added the movie is no longer empty, so the next two exports fail for their
    // own reasons: the file type, then the missing folder.
    ASSERT_TRUE(movie->addImage(frameImage(16, 16, 0), MakeTime(333, 10000), mpeg4()));
    ExportAttributes other = exportMP4();
    other.exportType = 0x4d6f6f56;  // 'MooV'
    EXPECT_FALSE(movie->writeToFile(folder.file("other.mov"), other));
    EXPECT_FALSE(movie->writeToFile(folder.file("no/such/folder.mp4"), exportMP4()));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("failed: the movie has neither frames nor audio"), std::string::npos);
    EXPECT_NE(log.find("failed: only MPEG-4 export is supported"), std::string::npos);
    EXPECT_NE(log.find("no/such/folder.mp4 failed: cannot create a file beside"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder.file("empty.mp4")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("other.mov")));
}

// Each call has one thing wrong: the codec, a zero duration, a negative time, and an end past the
// largest int64_t. The current time is set before the last two because addImage takes the image's
// start from it.
TEST(WritableMovie, RefusesImagesItCannotPlace) {
    testmedia::TempFolder folder;
    auto movie = WritableMovie::initToWritableFile(folder.file("work"));
    ImageAttributes jpeg = mpeg4();
    jpeg.codecType = "jpeg";
    EXPECT_FALSE(movie->addImage(frameImage(16, 16, 0), MakeTime(333, 10000), jpeg));
    EXPECT_FALSE(movie->addImage(frameImage(16, 16, 0), MakeTime(0, 10000), mpeg4()));
    movie->setCurrentTime(MakeTime(-1, 10000));
    EXPECT_FALSE(movie->addImage(frameImage(16, 16, 0), MakeTime(333, 10000), mpeg4()));
    // The start itself is valid, but 333 ticks more would pass INT64_MAX by 233, so the end has to
    // be checked without overflowing.
    movie->setCurrentTime(MakeTime(INT64_MAX - 100, 10000));
    EXPECT_FALSE(movie->addImage(frameImage(16, 16, 0), MakeTime(333, 10000), mpeg4()));
}

TEST(WritableMovie, CurrentTimeMovesPastAnAddedImage) {
    testmedia::TempFolder folder;
    auto movie = WritableMovie::initToWritableFile(folder.file("work"));
    movie->setCurrentTime(MakeTime(1000, 10000));
    ASSERT_TRUE(movie->addImage(frameImage(16, 16, 0), MakeTime(333, 10000), mpeg4()));
    // 1000 + 333 = 1333: the image's duration is added to the time it was placed at, so images
    // added one after another need no setCurrentTime between them.
    EXPECT_EQ(movie->currentTime().timeValue, 1333);
    EXPECT_EQ(movie->currentTime().timeScale, 10000);
    EXPECT_TRUE(WritableMovie::isWorkingMovieFile(folder.file("work")));
    EXPECT_FALSE(WritableMovie::initToWritableFile(folder.file("work")));  // never over an existing file
}
