// A media file's tracks and durations, and what neither the decoder nor a
// clip opens.
#include "platform/mediafile/AudioDecoder.h"
#include "platform/mediafile/MediaFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "tests/media/TestMedia.h"

using namespace platform;

TEST(MediaFile, DurationAndTracksOfAWav) {
    testmedia::TempFolder folder;
    // The tone is 3 * 44100 = 132300 samples long at 44100 a second, which is where the 3.0
    // seconds and the track's 132300 below come from.
    testmedia::writeToneWav(folder.file("a.wav"), 44100, 3 * 44100, 2);
    auto file = MediaFile::open(folder.file("a.wav"));
    ASSERT_TRUE(file);
    // The file's duration is compared as a quotient, so its time scale stays open; the track's is
    // pinned to the sample rate as its scale.
    EXPECT_DOUBLE_EQ(double(file->duration().timeValue) / double(file->duration().timeScale), 3.0);
    ASSERT_EQ(file->tracks().size(), 1u);
    EXPECT_EQ(file->tracks()[0].mediaType, MediaType::Audio);
    EXPECT_EQ(file->tracks()[0].streamIndex, 0);
    EXPECT_EQ(file->tracks()[0].duration.timeValue, 132300);
    EXPECT_EQ(file->tracks()[0].duration.timeScale, 44100);
}

TEST(MediaFile, AFileWithoutStreamsHasNoTracks) {
    testmedia::TempFolder folder;
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is opened for reading.
    std::ofstream(folder.file("m.ffmeta")) << ";FFMETADATA1\ntitle=x\n";
    auto file = MediaFile::open(folder.file("m.ffmeta"));
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->tracks().empty());
}

namespace {

enum class Fixture {
    NoPath,   // the empty path
    Missing,  // a name with no file
    Text,     // a file of text
    Tone,     // a mono WAV tone: one audio track, stream 0
};

struct Refused {
    const char* name;
    Fixture fixture;
    int stream;
    std::optional<PcmFormat> format;  // none: the track's own
};

class Refusals : public ::testing::TestWithParam<Refused> {};

}  // namespace

TEST_P(Refusals, DoNotOpen) {
    const Refused& refused = GetParam();
    testmedia::TempFolder folder;
    // Without a folder the fixtures could not be written, and the refusals below would pass for
    // the wrong reason.
    ASSERT_FALSE(folder.path().empty());
    std::string path;
    switch (refused.fixture) {
        case Fixture::NoPath: break;
        case Fixture::Missing: path = folder.file("none.wav"); break;
        case Fixture::Text:
            // The name ends in .wav although the content is text, so the refusal has to come from
            // the content.
            path = folder.file("text.wav");
            std::ofstream(path) << "not a sound";
            break;
        case Fixture::Tone:
            path = folder.file("a.wav");
            testmedia::writeToneWav(path, 44100, 4410);
            break;
    }
    auto open = [&](const std::optional<PcmFormat>& format) {
        return format ? AudioDecoder::open(path, refused.stream, *format) : AudioDecoder::open(path, refused.stream);
    };
    EXPECT_EQ(open(refused.format), nullptr);

    // The row that asks for stream 1 of the tone takes neither branch: the file is media, and
    // there is no track to try a format on.
    if (refused.fixture != Fixture::Tone) {
        // No media at all is no clip either.
        EXPECT_EQ(MediaFile::open(path), nullptr);
    } else if (refused.stream == 0 && refused.format) {
        // The track opens: what is refused is the format, at open as by setFormat.
        auto decoder = open(std::nullopt);
        ASSERT_NE(decoder, nullptr);
        EXPECT_FALSE(decoder->setFormat(*refused.format));
        // A refused setFormat leaves the decoder at the tone's own rate.
        EXPECT_EQ(decoder->format().sampleRate, 44100);
    }
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Inputs, Refusals,
    ::testing::Values(Refused{"empty_path", Fixture::NoPath, AudioDecoder::kBestAudioTrack, std::nullopt},
                      Refused{"missing_file", Fixture::Missing, AudioDecoder::kBestAudioTrack, std::nullopt},
                      Refused{"missing_file_at_a_format", Fixture::Missing, 0, PcmFormat{}},
                      Refused{"text_file", Fixture::Text, AudioDecoder::kBestAudioTrack, std::nullopt},
                      Refused{"no_such_track", Fixture::Tone, 1, PcmFormat{}},
                      Refused{"rate_zero", Fixture::Tone, 0, PcmFormat{0, 2, PcmSampleFormat::Float32}}),
    [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });
