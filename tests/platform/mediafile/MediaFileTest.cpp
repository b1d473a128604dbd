#include "platform/mediafile/AudioDecoder.h"
#include "platform/mediafile/MediaFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "tests/media/TestMedia.h"

using namespace platform;

TEST(MediaFile, DurationAndTracksOfAWav) {
    testmedia::TempFolder folder;
    testmedia::writeToneWav(folder.file("a.wav"), 3.0, 440, 44100, 2);
    auto file = MediaFile::open(folder.file("a.wav"));
    ASSERT_TRUE(file);
    EXPECT_DOUBLE_EQ(double(file->duration().timeValue) / double(file->duration().timeScale), 3.0);
    ASSERT_EQ(file->tracks().size(), 1u);
    EXPECT_EQ(file->tracks()[0].mediaType, MediaType::Audio);
    EXPECT_EQ(file->tracks()[0].streamIndex, 0);
    EXPECT_EQ(file->tracks()[0].duration.timeValue, 132300);
    EXPECT_EQ(file->tracks()[0].duration.timeScale, 44100);
}

TEST(MediaFile, WhatIsNoMediaDoesNotOpen) {
    testmedia::TempFolder folder;
    std::ofstream(folder.file("junk.wav")) << "not audio";
    EXPECT_FALSE(MediaFile::open(folder.file("junk.wav")));
    EXPECT_FALSE(MediaFile::open(folder.file("missing.wav")));
    EXPECT_FALSE(MediaFile::open(""));
}

TEST(MediaFile, AFileWithoutStreamsHasNoTracks) {
    testmedia::TempFolder folder;
    std::ofstream(folder.file("m.ffmeta")) << ";FFMETADATA1\ntitle=x\n";
    auto file = MediaFile::open(folder.file("m.ffmeta"));
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->tracks().empty());
}

namespace {

long readAll(AudioDecoder& decoder, std::vector<float>& left, std::vector<float>& right) {
    std::vector<float> l(1000), r(1000);
    long total = 0;
    for (;;) {
        uint8_t* planes[2] = {reinterpret_cast<uint8_t*>(l.data()), reinterpret_cast<uint8_t*>(r.data())};
        long n = decoder.read(planes, 1000);
        if (n <= 0) return n < 0 ? n : total;
        left.insert(left.end(), l.begin(), l.begin() + n);
        right.insert(right.end(), r.begin(), r.begin() + n);
        total += n;
    }
}

}  // namespace

TEST(AudioDecoder, ResamplesToTheFormatAsked) {
    testmedia::TempFolder folder;
    testmedia::writeToneWav(folder.file("a.wav"), 1.0, 1000, 44100, 1);
    auto decoder = AudioDecoder::open(folder.file("a.wav"), 0, PcmFormat{48000, 2, PcmSampleFormat::Float32Planar});
    ASSERT_TRUE(decoder);
    std::vector<float> left, right;
    long samples = readAll(*decoder, left, right);
    EXPECT_NEAR(samples, 48000, 48);
    // Mono to both channels at -3 dB each, as FFmpeg mixes a centre channel
    // into stereo (the tone's amplitude is 12000 / 32768).
    float peak = 0;
    for (size_t i = 1000; i < left.size() - 1000; ++i) {
        peak = std::max(peak, std::fabs(left[i]));
        ASSERT_FLOAT_EQ(left[i], right[i]);
    }
    EXPECT_NEAR(peak, 12000.0 / 32768.0 / std::sqrt(2.0), 0.01);
    EXPECT_EQ(decoder->read(nullptr, 10), 0);
}

TEST(AudioDecoder, InterleavedSixteenBits) {
    testmedia::TempFolder folder;
    testmedia::writeToneWav(folder.file("a.wav"), 0.5, 440, 48000, 2);
    auto decoder = AudioDecoder::open(folder.file("a.wav"), 0, PcmFormat{48000, 2, PcmSampleFormat::Signed16});
    ASSERT_TRUE(decoder);
    std::vector<int16_t> buffer(2 * 48000);
    uint8_t* plane = reinterpret_cast<uint8_t*>(buffer.data());
    EXPECT_EQ(decoder->read(&plane, 48000), 24000);
    EXPECT_EQ(buffer[2 * 100], buffer[2 * 100 + 1]);
}

TEST(AudioDecoder, RefusesWhatIsNoAudioTrack) {
    testmedia::TempFolder folder;
    testmedia::writeToneWav(folder.file("a.wav"), 0.1, 440);
    EXPECT_FALSE(AudioDecoder::open(folder.file("a.wav"), 1, PcmFormat{}));
    EXPECT_FALSE(AudioDecoder::open(folder.file("a.wav"), 0, PcmFormat{0, 2, PcmSampleFormat::Float32}));
    EXPECT_FALSE(AudioDecoder::open(folder.file("none.wav"), 0, PcmFormat{}));
}
