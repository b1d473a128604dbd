// Every sample the decoder gives, from the start and after any seek, at the
// track's own format or the one asked, is the sample FFmpeg's own decode of
// the whole file has at that place, or the sample the test wrote there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/mediafile/AudioDecoder.h"
#include "tests/media/FfmpegFixtures.h"
#include "tests/media/TestMedia.h"

using namespace platform;

namespace {

// Everything from where the decoder stands to the end of the track, as
// interleaved float whatever the format it gives; `counts`, when given, gets
// what each read returned.
std::vector<float> readToEnd(AudioDecoder& decoder, long block = 1000, std::vector<long>* counts = nullptr) {
    const PcmFormat format = decoder.format();
    const size_t channels = size_t(format.channels), frames = size_t(block);
    std::vector<float> out, interleaved(frames * channels);
    std::vector<std::vector<float>> planar(channels, std::vector<float>(frames));
    std::vector<int16_t> sixteen(frames * channels);
    std::vector<uint8_t*> planes;
    switch (format.sampleFormat) {
        case PcmSampleFormat::Float32: planes = {reinterpret_cast<uint8_t*>(interleaved.data())}; break;
        case PcmSampleFormat::Signed16: planes = {reinterpret_cast<uint8_t*>(sixteen.data())}; break;
        case PcmSampleFormat::Float32Planar:
            for (auto& plane : planar) planes.push_back(reinterpret_cast<uint8_t*>(plane.data()));
            break;
    }
    for (;;) {
        const long got = decoder.read(planes.data(), block);
        if (counts) counts->push_back(got);
        if (got <= 0) return out;
        for (size_t i = 0; i < size_t(got) * channels; ++i) {
            switch (format.sampleFormat) {
                case PcmSampleFormat::Float32: out.push_back(interleaved[i]); break;
                case PcmSampleFormat::Signed16: out.push_back(float(sixteen[i]) / 32768.0f); break;
                case PcmSampleFormat::Float32Planar: out.push_back(planar[i % channels][i / channels]); break;
            }
        }
    }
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
    testmedia::TempFolder folder;
    const std::string path = folder.file(encoding.file);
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
    testmedia::TempFolder folder;
    const std::string path = folder.file("noise.m4a");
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

// A PCM track opens at its own format, and a seek lands on the very frame
// asked, the last one included.
TEST(AudioDecoder, SeeksToTheExactFrame) {
    testmedia::TempFolder folder;
    const std::string path = folder.file("tone.wav");
    const std::vector<int16_t> samples = testmedia::writeToneWav(path, 8000, 12000);
    auto decoder = AudioDecoder::open(path, AudioDecoder::kBestAudioTrack);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->trackSampleRate(), 8000);
    EXPECT_EQ(decoder->trackChannels(), 1);
    EXPECT_EQ(decoder->durationFrames(), 12000);
    EXPECT_EQ(decoder->format().sampleRate, 8000);
    EXPECT_EQ(decoder->format().channels, 1);
    EXPECT_EQ(decoder->format().sampleFormat, PcmSampleFormat::Float32);
    ASSERT_TRUE(decoder->setFormat(PcmFormat{8000, 1, PcmSampleFormat::Float32}));
    for (int64_t start : {int64_t(5001), int64_t(0), int64_t(11999)}) {
        ASSERT_TRUE(decoder->seek(start));
        const std::vector<float> out = readToEnd(*decoder, 333);
        ASSERT_EQ(out.size(), size_t(12000 - start));
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], samples[size_t(start) + i] / 32768.0f) << i;
    }
}

// A damaged frame costs that frame; what follows it still plays.
TEST(DecodedSamples, ADamagedFrameIsSkipped) {
    testmedia::TempFolder folder;
    const std::string path = folder.file("damaged.flac");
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
    testmedia::TempFolder folder;
    const std::string path = folder.file("two.mkv");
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
    testmedia::TempFolder folder;
    const std::string path = folder.file("speakers.wav");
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

namespace {

struct Conversion {
    const char* name;
    int rate, channels;  // the WAV tone's
    int64_t frames;
    PcmFormat asked;
    bool afterOpening;  // asked with setFormat, after opening at the track's own format
};

class Conversions : public ::testing::TestWithParam<Conversion> {};

}  // namespace

// Whatever rate, channels and sample format are asked, what comes out is
// FFmpeg's own conversion of the track, and the tone the test wrote.
TEST_P(Conversions, GiveTheFormatAsked) {
    const Conversion& c = GetParam();
    testmedia::TempFolder folder;
    const std::string path = folder.file("tone.wav");
    testmedia::writeToneWav(path, c.rate, c.frames, c.channels);
    auto decoder = c.afterOpening ? AudioDecoder::open(path, AudioDecoder::kBestAudioTrack)
                                  : AudioDecoder::open(path, 0, c.asked);
    ASSERT_NE(decoder, nullptr);
    if (c.afterOpening) {
        ASSERT_TRUE(decoder->setFormat(c.asked));
    }
    EXPECT_EQ(decoder->format().sampleRate, c.asked.sampleRate);
    EXPECT_EQ(decoder->format().channels, c.asked.channels);
    EXPECT_EQ(decoder->format().sampleFormat, c.asked.sampleFormat);

    // A second at a time: every read but the last gives all it was asked.
    const long block = c.asked.sampleRate;
    std::vector<long> counts;
    const std::vector<float> out = readToEnd(*decoder, block, &counts);
    ASSERT_GE(counts.size(), 2u);
    EXPECT_EQ(counts.back(), 0);
    for (size_t i = 0; i + 2 < counts.size(); ++i) EXPECT_EQ(counts[i], block) << "read " << i;
    EXPECT_EQ(decoder->read(nullptr, 10), 0) << "after the end";

    const size_t channels = size_t(c.asked.channels);
    const double frames = double(out.size() / channels), expected = double(c.frames) * c.asked.sampleRate / c.rate;
    if (c.asked.sampleRate == c.rate) {
        EXPECT_EQ(frames, expected);
    } else {
        EXPECT_NEAR(frames, expected, c.asked.sampleRate / 1000.0);
    }

    // The tone is the same in every channel; a mono one goes to both of a
    // stereo pair at -3 dB, as FFmpeg mixes a centre channel into stereo.
    for (size_t frame = 0; frame < out.size() / channels; ++frame)
        for (size_t ch = 1; ch < channels; ++ch)
            ASSERT_EQ(out[frame * channels + ch], out[frame * channels]) << "frame " << frame;
    // Away from the edges, where a resampler's filter rings.
    float peak = 0;
    for (size_t i = 1000 * channels; i + 1000 * channels < out.size(); ++i) peak = std::max(peak, std::fabs(out[i]));
    const double gain = c.channels == 1 && c.asked.channels == 2 ? 1 / std::sqrt(2.0) : 1.0;
    EXPECT_NEAR(peak, testmedia::kToneAmplitude * gain, 0.01);

    const std::vector<float> reference = testmedia::ffmpegDecode(
        path, "-ar " + std::to_string(c.asked.sampleRate) + " -ac " + std::to_string(c.asked.channels));
    EXPECT_EQ(difference(out, reference, channels), "");
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Conversions,
    ::testing::Values(
        Conversion{"mono_44100_to_stereo_48000_planar", 44100, 1, 44100, {48000, 2, PcmSampleFormat::Float32Planar}, false},
        Conversion{"stereo_48000_to_signed16", 48000, 2, 24000, {48000, 2, PcmSampleFormat::Signed16}, false},
        Conversion{"mono_8000_to_stereo_48000_after_opening", 8000, 1, 8000, {48000, 2, PcmSampleFormat::Float32}, true}),
    [](const ::testing::TestParamInfo<Conversion>& info) { return std::string(info.param.name); });
