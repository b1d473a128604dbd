/*
 * Exercises an append-only file of typed records, and the writer and reader that pack values into
 * a payload. append returns a record's offset or a negative number, read takes an offset and gives
 * back the next one, and end() is the offset after the last record. The full-disk test runs in a
 * forked child with a tiny tmpfs mounted over its folder, so the mount never shows in the parent.
 */
#include "platform/movie/WorkingMovieFile.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "tests/media/TestMedia.h"

using namespace platform;

namespace {

// An exit status apart from the 0 and 1 that report the action's result, so the parent can tell a
// machine that refuses the mount from a failed check.
constexpr int kNoNamespace = 77;

// Runs `action` in a child process with a tmpfs of 64 KiB at `folder`, in a
// mount namespace of its own; false when the machine cannot give it one.
bool onSmallDisk(const std::string& folder, const std::function<void()>& action) {
    pid_t child = fork();
    if (child == 0) {
        // Private first, so that the mount stays in this namespace.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
            _exit(kNoNamespace);
        action();
        // Failures recorded in the child stay in its own memory, so the exit status carries them
        // to the parent. _exit also keeps the child from running on into the remaining tests or
        // the parent's exit handlers.
        _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace) return false;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return true;
}

// Gives -1 when the file cannot be examined, which no real size can equal.
int64_t sizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

}  // namespace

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
    // The offset after the last record is where the next append would go, so reading there must
    // fail rather than return an empty record.
    EXPECT_FALSE(file->read(next, type, payload, next));
}

TEST(WorkingMovieFile, HeaderTellsOursFromOthers) {
    testmedia::TempFolder folder;
    ASSERT_TRUE(WorkingMovieFile::create(folder.file("ours")));
    // The text starts with QVXMOVIE and is still refused, so those eight letters alone do not make
    // a header.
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
    // Values carry no names in this test, so the reads below follow the same order as the writes.
    // Once they are used up, one more u32 has nothing left to take and ok() turns false.
    w.u32(7).i64(-5).bytes("abc");
    RecordReader r(w.payload());
    EXPECT_EQ(r.u32(), 7u);
    EXPECT_EQ(r.i64(), -5);
    EXPECT_EQ(r.bytes(), "abc");
    EXPECT_TRUE(r.ok());
    r.u32();
    EXPECT_FALSE(r.ok());
}

TEST(WorkingMovieFile, AFullDiskLosesNoRecordAndTheAppendCanBeTriedAgain) {
    testmedia::TempFolder folder;
    bool ran = onSmallDisk(folder.path(), [&] {
        // Takes 16 KiB of the 64 KiB disk in advance, so that deleting it later gives the retried
        // append room.
        std::ofstream(folder.file("filler")) << std::string(16384, 'f');
        auto file = WorkingMovieFile::create(folder.file("w"));
        ASSERT_TRUE(file);
        const std::string record(3000, 'r');
        std::vector<int64_t> offsets;
        // The last character of each payload is its index, so a record read from the wrong place
        // shows up. The loop ends at the first append that returns a negative offset, which here
        // means the disk is full.
        for (int64_t at; (at = file->append(RecordType::VideoPacket, record + char(offsets.size()))) >= 0;)
            offsets.push_back(at);
        ASSERT_GT(offsets.size(), 2u);
        // Cut back to the last whole record.
        const int64_t end = file->end();
        EXPECT_EQ(sizeOf(folder.file("w")), end);
        ASSERT_EQ(::unlink(folder.file("filler").c_str()), 0);
        offsets.push_back(file->append(RecordType::VideoPacket, record + char(offsets.size())));
        // The retry lands exactly where the failed append began, so the failure left no gap
        // between records.
        EXPECT_EQ(offsets.back(), end);
        RecordType type;
        std::string payload;
        int64_t next = 0;
        for (size_t i = 0; i < offsets.size(); ++i) {
            ASSERT_TRUE(file->read(offsets[i], type, payload, next)) << i;
            EXPECT_EQ(payload, record + char(i)) << i;
        }
        EXPECT_EQ(next, file->end());
    });
    if (!ran) GTEST_SKIP() << "needs root (CAP_SYS_ADMIN) to make a mount namespace";
}
