/*
 * Covers how export settings are made from a quality number or a profile's text, and how a profile
 * file is read under a size limit. Parsing lays the text's options over the default settings, but
 * a text that names an encoder drops the default's options for that stream. For the reader, a
 * wrapped read appends to the file under test just before the real read, so that it grows while
 * being read. The wrapper finds that file through g_growing, which is set before the reader is
 * called and cleared before the local it points to goes away.
 */
#include "platform/movie/ExportProfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>

#include <algorithm>
#include <atomic>
#include <fstream>

#include "platform/movie/ExportSettingsFile.h"
#include "tests/media/TestMedia.h"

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
    // global_quality is the quantiser times 118, FFmpeg's lambda units per quantiser step: the
    // default's 236 gives 2.
    auto quantiser = [](int quality) { return std::stoi(VideoSettingsForQuality(quality).options.at("global_quality")) / 118; };
    EXPECT_EQ(quantiser(1024), 1);
    EXPECT_EQ(quantiser(768), 2);
    EXPECT_EQ(quantiser(512), 4);
    EXPECT_EQ(quantiser(0), 16);
    // Out of the scale: the coarsest and the finest there are.
    EXPECT_EQ(quantiser(INT_MIN), 31);
    EXPECT_EQ(quantiser(INT_MAX), 1);
}

TEST(ExportProfile, KeysCommentsAndStreams) {
    ExportSettings s;
    std::string error;
    // The :a or :v suffix picks the stream and is cut from the key; spaces, comments and the
    // carriage return go too, and the later g of 25 replaces 12.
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
    // Lines count from 1, and the faulty line is quoted.
    EXPECT_EQ(error, "line 2 is not key=value: what");
    EXPECT_FALSE(ParseExportProfile("=5\n", s, error));
    EXPECT_FALSE(ParseExportProfile("threads=4\n", s, error));
    EXPECT_NE(error.find("option 'threads' names no stream"), std::string::npos);
}

namespace {

// A profile text of `size` bytes, not all alike, so that a read out of place shows.
std::string profileText(size_t size) {
    std::string text;
    text.reserve(size);
    // Whole lines are added until the size is reached or passed, then the resize cuts to exactly
    // that many bytes.
    for (size_t line = 0; text.size() < size; ++line) text += "# line " + std::to_string(line) + "\n";
    text.resize(size);
    return text;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

TEST(ExportSettingsFile, AtMostTheLimitIsRead) {
    struct Case {
        size_t size;
        bool readable;
    };
    // The limit itself is still readable, and an empty file yields an empty string rather than no
    // value.
    for (const Case& c : {Case{0, true}, Case{kExportSettingsFileLimit, true}, Case{kExportSettingsFileLimit + 1, false}}) {
        SCOPED_TRACE(c.size);
        testmedia::TempFolder folder;
        const std::string text = profileText(c.size);
        writeFile(folder.file("export.profile"), text);
        std::optional<std::string> read = ReadExportSettingsFile(folder.file("export.profile"));
        EXPECT_EQ(read.has_value(), c.readable);
        if (read) {
            EXPECT_EQ(*read, text);
        }
    }
}

// This test links with --wrap=read: every read of the reader comes here
// first, and a file armed to grow gets `step` more bytes (up to `cap` in
// all) before each read of it, as a profile still being written would.
extern "C" ssize_t __real_read(int fd, void* buffer, size_t count);

namespace {

struct GrowingFile {
    struct stat identity;
    // A second descriptor on the same file, opened for appending, so growing it does not move the
    // reader's position.
    int appender;
    size_t step;
    size_t cap;
    size_t size;
    size_t delivered = 0;           // bytes the reader has had from the file
    size_t deliveredBeforeLast = 0;  // the same, before its last read
};

std::atomic<GrowingFile*> g_growing{nullptr};

// Device and inode identify the file whichever descriptor it is read through; reads of other files
// in the process pass straight on.
bool isFile(int fd, const struct stat& identity) {
    struct stat status;
    return ::fstat(fd, &status) == 0 && status.st_dev == identity.st_dev && status.st_ino == identity.st_ino;
}

}  // namespace

extern "C" ssize_t __wrap_read(int fd, void* buffer, size_t count) {
    GrowingFile* file = g_growing.load();
    if (file == nullptr || !isFile(fd, file->identity)) return __real_read(fd, buffer, count);
    // At the cap the growth is 0, and the write of nothing leaves the size as it is.
    const size_t growth = std::min(file->step, file->cap - file->size);
    const std::string more = profileText(growth);
    if (::write(file->appender, more.data(), more.size()) == ssize_t(more.size())) file->size += growth;
    const ssize_t n = __real_read(fd, buffer, count);
    // Taken before the new bytes are added, so it holds what the reader already had when it asked
    // for more.
    file->deliveredBeforeLast = file->delivered;
    if (n > 0) file->delivered += size_t(n);
    return n;
}

TEST(ExportSettingsFile, AFileThatGrowsPastTheLimitWhileReadIsNotReadBeyondIt) {
    struct Case {
        const char* what;
        size_t start;
        size_t step;
        size_t cap;
        bool readable;
    };
    const size_t limit = kExportSettingsFileLimit;
    // In the second row the file starts at the limit and gains its one byte before the first read,
    // so a size taken on opening would still say it fits.
    const Case cases[] = {
        {"keeps growing", 1024, 65536, 4 * limit, false},
        {"one byte past the limit", limit, 1, limit + 1, false},
        {"grows up to the limit", 1024, 1024, limit, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testmedia::TempFolder folder;
        const std::string path = folder.file("export.profile");
        writeFile(path, profileText(c.start));
        GrowingFile file{};
        ASSERT_EQ(::stat(path.c_str(), &file.identity), 0);
        file.appender = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(file.appender, 0);
        file.step = c.step;
        file.cap = c.cap;
        file.size = c.start;
        g_growing = &file;
        std::optional<std::string> read = ReadExportSettingsFile(path);
        g_growing = nullptr;
        ::close(file.appender);
        // Fails if the reader's calls bypass the wrapper, in which case the rows would prove
        // nothing about growth.
        EXPECT_GT(file.size, c.start) << "the file did not grow as it was read";
        EXPECT_EQ(read.has_value(), c.readable);
        // Once past the limit it reads no further.
        EXPECT_LE(file.deliveredBeforeLast, limit);
        if (read) {
            EXPECT_EQ(read->size(), file.size);
        }
    }
}
