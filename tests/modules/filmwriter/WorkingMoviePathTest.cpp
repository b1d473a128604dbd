/*
 * Checks which path a movie is written to before it takes its target's name. The target loses its
 * extension; if that path is taken by something that may not be replaced, or is the target itself,
 * a ".working" suffix and then a number are tried. The cases set up real files in a temporary
 * folder, since the choice depends on what is already there.
 */
#include "modules/filmwriter/WorkingMoviePath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/movie/WritableMovie.h"
#include "tests/media/TestMedia.h"

TEST(WorkingMoviePath, DeletingThePathExtension) {
    EXPECT_EQ(stringByDeletingPathExtension("/x/y/clip.mp4"), "/x/y/clip");
    EXPECT_EQ(stringByDeletingPathExtension("clip.tar.gz"), "clip.tar");
    EXPECT_EQ(stringByDeletingPathExtension("/x/y.d/clip"), "/x/y.d/clip");
    EXPECT_EQ(stringByDeletingPathExtension("/x/.hidden"), "/x/.hidden");
    // A trailing slash is dropped before the extension is looked for.
    EXPECT_EQ(stringByDeletingPathExtension("/x/clip.mp4/"), "/x/clip");
    EXPECT_EQ(stringByDeletingPathExtension("/"), "/");
    EXPECT_EQ(stringByDeletingPathExtension(""), "");
}

TEST(WorkingMoviePath, TheTargetWithoutExtensionWhenItIsFree) {
    testmedia::TempFolder folder;
    EXPECT_EQ(ChooseWorkingMoviePath(folder.file("out.mp4")), folder.file("out"));
}

TEST(WorkingMoviePath, AWorkingMovieLeftBehindMayBeReplaced) {
    testmedia::TempFolder folder;
    ASSERT_TRUE(platform::WritableMovie::initToWritableFile(folder.file("out")));
    EXPECT_EQ(ChooseWorkingMoviePath(folder.file("out.mp4")), folder.file("out"));
}

TEST(WorkingMoviePath, AWorkingMovieInUseIsNeverReplaced) {
    testmedia::TempFolder folder;
    ASSERT_TRUE(platform::WritableMovie::initToWritableFile(folder.file("out")));
    ASSERT_TRUE(platform::WritableMovie::initToWritableFile(folder.file("out.working")));
    // The first is in use (a parent process's, say); the second was left behind.
    auto inUse = [&](const std::string& path) { return path == folder.file("out"); };
    // Both candidates are movies left on disk, so only the predicate tells them apart.
    EXPECT_EQ(ChooseWorkingMoviePath(folder.file("out.mp4"), inUse), folder.file("out.working"));
}

TEST(WorkingMoviePath, SomethingElseThereGivesAPathOfItsOwn) {
    testmedia::TempFolder folder;
    std::ofstream(folder.file("report")) << "mine";
    EXPECT_EQ(ChooseWorkingMoviePath(folder.file("report.mp4")), folder.file("report.working"));
    std::ofstream(folder.file("report.working")) << "mine too";
    EXPECT_EQ(ChooseWorkingMoviePath(folder.file("report.mp4")), folder.file("report.working-2"));
    std::filesystem::create_directory(folder.file("dir"));
    // A directory blocks the plain name just as a foreign file does.
    EXPECT_EQ(ChooseWorkingMoviePath(folder.file("dir.mp4")), folder.file("dir.working"));
}

TEST(WorkingMoviePath, NeverTheTargetItself) {
    testmedia::TempFolder folder;
    // Without an extension to remove, the first candidate equals the target, so the suffix is
    // needed even in an empty folder.
    EXPECT_EQ(ChooseWorkingMoviePath(folder.file("movie")), folder.file("movie.working"));
    EXPECT_EQ(ChooseWorkingMoviePath(folder.file("./movie")), folder.path() + "/./movie.working");
}

TEST(WorkingMoviePath, ANameNearTheLimitIsCutToFitItsSuffix) {
    testmedia::TempFolder folder;
    std::string stem(250, 'm');
    // ".working" takes 8 bytes, and 247 + 8 = 255, the usual limit for a file name; 250 + 8 would
    // be 258.
    EXPECT_EQ(ChooseWorkingMoviePath(folder.file(stem)), folder.file(std::string(247, 'm') + ".working"));
    // Cut at a character's start: 247 bytes would end inside the first two-byte "é".
    std::string accented = std::string(246, 'm') + "\xc3\xa9\xc3\xa9";
    // The cut falls back to 246 bytes, so the name has 254.
    EXPECT_EQ(ChooseWorkingMoviePath(folder.file(accented)), folder.file(std::string(246, 'm') + ".working"));
}
