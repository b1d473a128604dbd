/*
 * Checks the default export settings and how profile text changes them. ParseExportProfile reads
 * key=value lines, where the suffix :v or :a sends an option to the video or the audio encoder.
 * What the text leaves out comes from the defaults, and a bad line makes the call return false
 * with a message in error.
 */
#include "platform/movie/ExportProfile.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(ExportProfile, DefaultIsHighQualityMpeg4AndAac) {
    ExportSettings s = DefaultExportSettings();
    EXPECT_EQ(s.video.encoder, "mpeg4");
    EXPECT_EQ(s.video, VideoSettingsForQuality(768));
    EXPECT_EQ(s.video.options.at("flags"), "+qscale");
    EXPECT_EQ(s.video.options.at("global_quality"), "236");
    EXPECT_EQ(s.audio.encoder, "aac");
}

TEST(ExportProfile, QualityScale) {
    // The division by 118 undoes the option's scale: 236 / 118 = 2 for quality 768. The quantiser
    // falls as quality rises, halving from 512 to 768 and again to 1024.
    auto quantiser = [](int quality) { return std::stoi(VideoSettingsForQuality(quality).options.at("global_quality")) / 118; };
    EXPECT_EQ(quantiser(1024), 1);
    EXPECT_EQ(quantiser(768), 2);
    EXPECT_EQ(quantiser(512), 4);
    EXPECT_EQ(quantiser(0), 16);
}

TEST(ExportProfile, KeysCommentsAndStreams) {
    ExportSettings s;
    std::string error;
    // One text covers a comment line, a blank line, spaces around key and value, a trailing
    // comment, a carriage return and a repeated key, whose last value wins.
    ASSERT_TRUE(ParseExportProfile("# comment\n\n  b:a = 96k  # trailing\r\ng:v=12\ng:v=25\n", s, error)) << error;
    EXPECT_EQ(s.audio.encoder, "aac");
    EXPECT_EQ(s.audio.options.at("b"), "96k");
    // Encoders not named keep the default's options beneath the profile's.
    EXPECT_EQ(s.video.encoder, "mpeg4");
    EXPECT_EQ(s.video.options.at("flags"), "+qscale");
    EXPECT_EQ(s.video.options.at("g"), "25");
}

TEST(ExportProfile, NamingAnEncoderDropsTheDefaultsOptions) {
    ExportSettings s;
    std::string error;
    ASSERT_TRUE(ParseExportProfile("video_encoder=libx264\ncrf:v=20\n", s, error));
    EXPECT_EQ(s.video.encoder, "libx264");
    // The whole map is compared, so a leftover flags or global_quality from the default encoder
    // would fail here.
    EXPECT_EQ(s.video.options, (std::map<std::string, std::string>{{"crf", "20"}}));
    EXPECT_EQ(s.audio, DefaultExportSettings().audio);
}

TEST(ExportProfile, EmptyTextIsTheDefault) {
    ExportSettings s;
    std::string error;
    ASSERT_TRUE(ParseExportProfile("", s, error));
    EXPECT_EQ(s.video, DefaultExportSettings().video);
    EXPECT_EQ(s.audio, DefaultExportSettings().audio);
}

TEST(ExportProfile, BadLinesAreNamed) {
    ExportSettings s;
    std::string error;
    EXPECT_FALSE(ParseExportProfile("b:a=1\nwhat\n", s, error));
    EXPECT_EQ(error, "line 2 is not key=value: what");
    EXPECT_FALSE(ParseExportProfile("=5\n", s, error));
    EXPECT_FALSE(ParseExportProfile("threads=4\n", s, error));
    EXPECT_NE(error.find("option 'threads' names no stream"), std::string::npos);
}
