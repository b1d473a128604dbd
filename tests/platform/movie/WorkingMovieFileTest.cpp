#include "platform/movie/WorkingMovieFile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/media/TestMedia.h"

using namespace platform;

TEST(WorkingMovieFile, RecordsReadBackInOrder) {
    testmedia::TempFolder folder;
    auto file = WorkingMovieFile::create(folder.file("w"));
    ASSERT_TRUE(file);
    int64_t first = file->append(RecordType::AudioEdit, "hello");
    int64_t second = file->append(RecordType::VideoPacket, std::string(3000, 'x'));
    ASSERT_GT(second, first);
    RecordType type;
    std::string payload;
    int64_t next = 0;
    ASSERT_TRUE(file->read(first, type, payload, next));
    EXPECT_EQ(type, RecordType::AudioEdit);
    EXPECT_EQ(payload, "hello");
    EXPECT_EQ(next, second);
    ASSERT_TRUE(file->read(second, type, payload, next));
    EXPECT_EQ(payload.size(), 3000u);
    EXPECT_EQ(next, file->end());
    EXPECT_FALSE(file->read(next, type, payload, next));
}

TEST(WorkingMovieFile, HeaderTellsOursFromOthers) {
    testmedia::TempFolder folder;
    ASSERT_TRUE(WorkingMovieFile::create(folder.file("ours")));
    std::ofstream(folder.file("theirs")) << "QVXMOVIE but not ours";
    EXPECT_TRUE(WorkingMovieFile::hasHeader(folder.file("ours")));
    EXPECT_FALSE(WorkingMovieFile::hasHeader(folder.file("theirs")));
    EXPECT_FALSE(WorkingMovieFile::hasHeader(folder.file("missing")));
    EXPECT_FALSE(WorkingMovieFile::hasHeader(folder.path()));
}

TEST(WorkingMovieFile, NeverWritesOverAFileOrIntoAMissingFolder) {
    testmedia::TempFolder folder;
    std::ofstream(folder.file("taken")) << "keep";
    EXPECT_FALSE(WorkingMovieFile::create(folder.file("taken")));
    EXPECT_FALSE(WorkingMovieFile::create(folder.file("no/such/folder")));
    std::ifstream in(folder.file("taken"));
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
}

TEST(RecordReader, ShortPayloadsAreCaught) {
    RecordWriter w;
    w.u32(7).i64(-5).bytes("abc");
    RecordReader r(w.payload());
    EXPECT_EQ(r.u32(), 7u);
    EXPECT_EQ(r.i64(), -5);
    EXPECT_EQ(r.bytes(), "abc");
    EXPECT_TRUE(r.ok());
    r.u32();
    EXPECT_FALSE(r.ok());
}
