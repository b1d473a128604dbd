// Every sample the decoder gives, from the start and after any seek, is the
// sample FFmpeg's own decode of the whole file has at that place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/mediafile/AudioDecoder.h"
#include "tests/media/FfmpegFixtures.h"

using namespace platform;

namespace {

// Everything from where the decoder stands to the end of the track, interleaved.
std::vector<float> readToEnd(AudioDecoder& decoder, long block = 1000) {
    const size_t channels = size_t(decoder.format().channels);
    std::vector<float> out, chunk(size_t(block) * channels);
    uint8_t* plane = reinterpret_cast<uint8_t*>(chunk.data());
    long got;
    while ((got = decoder.read(&plane, block)) > 0)
        out.insert(out.end(), chunk.begin(), chunk.begin() + got * long(channels));
    return out;
}

// Empty when `got` is `expected` sample for sample; else where they part.
std::string difference(const std::vector<float>& got, const std::vector<float>& expected, size_t channels,
                       float tolerance = 0.0f) {
    size_t wrong = 0, first = 0;
    for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i)
        if (!(std::fabs(got[i] - expected[i]) <= tolerance) && wrong++ == 0) first = i;
    if (wrong == 0 && got.size() == expected.size()) return {};
    return std::to_string(got.size() / channels) + " frames, expected " + std::to_string(expected.size() / channels) +
           "; " + std::to_string(wrong) + " samples differ, the first at frame " + std::to_string(first / channels);
}

std::vector<float> from(const std::vector<float>& samples, int64_t frame, size_t channels) {
    const size_t at = std::min(samples.size(), size_t(frame) * channels);
    return std::vector<float>(samples.begin() + long(at), samples.end());
}

// Two tones, left and right, a different one in each channel.
std::string stereoTones(int seconds) {
    return "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t)|0.4*sin(2*PI*660*t+1):s=44100:d=" + std::to_string(seconds) + "'";
}

struct Encoding {
    const char* name;
    const char* file;
    const char* options;
};

class DecodedSamples : public ::testing::TestWithParam<Encoding> {};

}  // namespace

TEST_P(DecodedSamples, FromTheStartAfterEverySeekAndAfterTheEnd) {
    const Encoding& encoding = GetParam();
    const std::string folder = testmedia::freshFolder(std::string("samples_") + encoding.name);
    const std::string path = folder + "/" + encoding.file;
    ASSERT_TRUE(testmedia::ffmpeg(stereoTones(2) + " " + encoding.options + " '" + path + "'"));
    const std::vector<float> reference = testmedia::ffmpegDecode(path);
    ASSERT_GT(reference.size(), 2u * 80000);

    auto decoder = AudioDecoder::open(path, AudioDecoder::kBestAudioTrack);
    ASSERT_NE(decoder, nullptr);
    ASSERT_EQ(decoder->format().channels, 2);
    // The file's own figure: within two codec frames of what decodes (the
    // header may count the encoder's padding).
    EXPECT_NEAR(double(decoder->durationFrames()), double(reference.size() / 2), 2304.0);
    EXPECT_EQ(difference(readToEnd(*decoder), reference, 2), "") << "from the start";
    // A loop's wrap, seeks into every part of the file, and from the start again.
    for (int64_t frame : {int64_t(0), int64_t(44100), int64_t(12345), int64_t(1), int64_t(70000), int64_t(0),
                          int64_t(reference.size() / 2 - 100)}) {
        ASSERT_TRUE(decoder->seek(frame));
        EXPECT_EQ(difference(readToEnd(*decoder, 777), from(reference, frame, 2), 2), "") << "after a seek to " << frame;
    }
}

// AAC's noise substitution draws from a generator that runs on from the
// start: a wrap plays the start exactly as the first pass did.
TEST(DecodedSamples, AacWithNoiseBandsWrapsToTheSameStart) {
    const std::string path = testmedia::freshFolder("noise") + "/noise.m4a";
    ASSERT_TRUE(testmedia::ffmpeg("-f lavfi -i 'anoisesrc=d=1.5:c=pink:r=44100:a=0.3' -c:a aac -b:a 64k '" + path + "'"));
    const std::vector<float> reference = testmedia::ffmpegDecode(path);
    auto decoder = AudioDecoder::open(path, AudioDecoder::kBestAudioTrack);
    ASSERT_NE(decoder, nullptr);
    const size_t channels = size_t(decoder->format().channels);
    EXPECT_EQ(difference(readToEnd(*decoder), reference, channels), "");
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(decoder->seek(0));
        EXPECT_EQ(difference(readToEnd(*decoder), reference, channels), "") << "wrap " << pass;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, DecodedSamples,
    ::testing::Values(Encoding{"mp3", "tones.mp3", "-c:a libmp3lame -b:a 128k"},
                      Encoding{"mp3_low_rate", "tones_low.mp3", "-c:a libmp3lame -b:a 32k"},
                      Encoding{"aac", "tones.m4a", "-c:a aac -aac_pns 0 -b:a 128k"},
                      Encoding{"flac", "tones.flac", "-c:a flac"},
                      Encoding{"vorbis", "tones.ogg", "-c:a libvorbis -q:a 4"}),
    [](const ::testing::TestParamInfo<Encoding>& info) { return std::string(info.param.name); });

// A damaged frame costs that frame; what follows it still plays.
TEST(DecodedSamples, ADamagedFrameIsSkipped) {
    const std::string folder = testmedia::freshFolder("damaged");
    const std::string path = folder + "/damaged.flac";
    ASSERT_TRUE(testmedia::ffmpeg(stereoTones(3) + " -c:a flac '" + path + "'"));
    {
        // The subframes of the first frame after 40 % of the file become
        // invalid; its header stays as it was.
        std::FILE* f = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::vector<unsigned char> bytes(400000);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        size_t sync = bytes.size() * 4 / 10;
        while (sync + 80 < bytes.size() && !(bytes[sync] == 0xff && bytes[sync + 1] == 0xf8)) ++sync;
        ASSERT_LT(sync + 80, bytes.size());
        std::fill(bytes.begin() + long(sync) + 6, bytes.begin() + long(sync) + 70, 0xff);
        std::fseek(f, 0, SEEK_SET);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    const std::vector<float> reference = testmedia::ffmpegDecode(path);
    ASSERT_GT(reference.size(), 2u * 44100 * 25 / 10);
    auto decoder = AudioDecoder::open(path, AudioDecoder::kBestAudioTrack);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(difference(readToEnd(*decoder), reference, 2), "");
    // And after a seek to before the damage.
    ASSERT_TRUE(decoder->seek(22050));
    EXPECT_EQ(difference(readToEnd(*decoder), from(reference, 22050, 2), 2), "");
}

// A file's tracks may end at different times: each answers its own length.
TEST(DecodedSamples, EachTrackOfAFileHasItsOwnLength) {
    const std::string path = testmedia::freshFolder("tracks") + "/two.mkv";
    ASSERT_TRUE(testmedia::ffmpeg("-f lavfi -i 'sine=f=440:d=2:r=44100' -f lavfi -i 'sine=f=660:d=3:r=44100' "
                                  "-map 0 -map 1 -c:a flac '" + path + "'"));
    for (int track : {0, 1}) {
        const std::vector<float> reference = testmedia::ffmpegDecode(path, "-map 0:a:" + std::to_string(track));
        ASSERT_EQ(reference.size(), size_t(44100 * (2 + track)));
        auto decoder = AudioDecoder::open(path, track);
        ASSERT_NE(decoder, nullptr);
        // To the millisecond: Matroska's times.
        EXPECT_NEAR(double(decoder->durationFrames()), double(reference.size()), 45.0) << "track " << track;
        EXPECT_EQ(difference(readToEnd(*decoder), reference, 1), "") << "track " << track;
        // Matroska times its packets in milliseconds: a seek lands where
        // FFmpeg's own seek does.
        ASSERT_TRUE(decoder->seek(44100));
        EXPECT_EQ(difference(readToEnd(*decoder),
                             testmedia::ffmpegDecode(path, "-map 0:a:" + std::to_string(track), "-ss 1"), 1),
                  "")
            << "track " << track;
    }
    // The track a player takes: what it answers is what it plays.
    auto best = AudioDecoder::open(path, AudioDecoder::kBestAudioTrack);
    ASSERT_NE(best, nullptr);
    EXPECT_NEAR(double(best->durationFrames()), double(readToEnd(*best).size()), 45.0);
}

namespace {

struct Speakers {
    const char* name;
    const char* layout;  // as FFmpeg names it
    uint64_t mask;       // the same, as speaker bits
    int channels;
};

class ChannelLayouts : public ::testing::TestWithParam<Speakers> {};

}  // namespace

// A file's channels keep their speakers: its own layout is mapped to the
// output's, never a layout guessed from the count.
TEST_P(ChannelLayouts, KeepTheirSpeakers) {
    const Speakers& speakers = GetParam();
    const std::string path = testmedia::freshFolder(std::string("layout_") + speakers.name) + "/speakers.wav";
    std::string tones;
    for (int c = 0; c < speakers.channels; ++c)
        tones += std::string(c ? "|" : "") + "0.1*" + std::to_string(c + 1) + "*sin(2*PI*" + std::to_string(200 + 100 * c) + "*t)";
    ASSERT_TRUE(testmedia::ffmpeg("-f lavfi -i 'aevalsrc=" + tones + ":s=48000:d=0.5:c=" + speakers.layout +
                                  "' -c:a pcm_f32le '" + path + "'"));
    const size_t channels = size_t(speakers.channels);

    // At the track's own format: the channels as they are in the file.
    auto own = AudioDecoder::open(path, AudioDecoder::kBestAudioTrack);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->format().channels, speakers.channels);
    EXPECT_EQ(own->format().channelLayout, speakers.mask);
    EXPECT_EQ(difference(readToEnd(*own), testmedia::ffmpegDecode(path), channels), "");

    // To stereo, mixed as FFmpeg mixes these speakers down.
    auto stereo = AudioDecoder::open(path, AudioDecoder::kBestAudioTrack, PcmFormat{48000, 2, PcmSampleFormat::Float32});
    ASSERT_NE(stereo, nullptr);
    EXPECT_EQ(difference(readToEnd(*stereo), testmedia::ffmpegDecode(path, "-ac 2"), 2, 1e-6f), "");

    // To an output of the same speakers in another order, by speaker.
    ASSERT_TRUE(own->setFormat(PcmFormat{48000, speakers.channels, PcmSampleFormat::Float32, speakers.mask}));
    ASSERT_TRUE(own->seek(0));
    const std::vector<float> same = readToEnd(*own);
    EXPECT_EQ(difference(same, testmedia::ffmpegDecode(path), channels), "");
    // A layout that does not fit the count is no format.
    EXPECT_FALSE(own->setFormat(PcmFormat{48000, 2, PcmSampleFormat::Float32, speakers.mask}));
}

INSTANTIATE_TEST_SUITE_P(Files, ChannelLayouts,
                         ::testing::Values(Speakers{"quad", "quad", 0x33, 4},
                                           Speakers{"four_one", "FL+FR+LFE+BL+BR", 0x3b, 5},
                                           Speakers{"five_zero", "5.0", 0x37, 5}),
                         [](const ::testing::TestParamInfo<Speakers>& info) { return std::string(info.param.name); });
