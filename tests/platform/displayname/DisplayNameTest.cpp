/*
 * Checks the name DisplayNameAtPath gives for the root, for existing files and folders, for names
 * with unusual bytes and for a missing path. Each case works in a fresh temporary folder that is
 * deleted afterwards.
 */
#include "platform/displayname/DisplayName.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using platform::DisplayNameAtPath;

namespace {

class DisplayNameTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qvx-displayname-XXXXXX";
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string folder_;
};

TEST_F(DisplayNameTest, RootIsSlash) { EXPECT_EQ(DisplayNameAtPath("/"), "/"); }

TEST_F(DisplayNameTest, FileAndFolderShowTheirLastComponent) {
    std::string file = folder_ + "/Résumé 2.txt";
    std::ofstream(file) << "x";
    EXPECT_EQ(DisplayNameAtPath(file), "Résumé 2.txt");
    // The expected name comes from the path without its slash, since filename() of a path ending
    // in one is empty.
    EXPECT_EQ(DisplayNameAtPath(folder_ + "/"), std::filesystem::path(folder_).filename().string());
}

TEST_F(DisplayNameTest, ValidNameWithTheReplacementCharacterIsShownAsItIs) {
    std::string file = folder_ + "/a \xEF\xBF\xBD b";  // U+FFFD
    std::ofstream(file) << "x";
    EXPECT_EQ(DisplayNameAtPath(file), "a \xEF\xBF\xBD b");
}

TEST_F(DisplayNameTest, NameThatIsNoTextKeepsTheFileManagersMark) {
    // The byte 0xFF never occurs in valid UTF-8.
    std::string file = folder_ + "/a\xFF";
    std::ofstream(file) << "x";
    std::string name = DisplayNameAtPath(file);
    // The byte shows as U+FFFD, and GIO adds its note that the name is not text.
    EXPECT_EQ(name.compare(0, 4, "a\xEF\xBF\xBD"), 0) << name;
    EXPECT_GT(name.size(), 4u) << name;
}

TEST_F(DisplayNameTest, NothingThereGivesThePathAsItIs) {
    // Neither component exists, and the whole path is expected back, not just "child".
    std::string missing = folder_ + "/missing/child";
    EXPECT_EQ(DisplayNameAtPath(missing), missing);
}

}  // namespace
