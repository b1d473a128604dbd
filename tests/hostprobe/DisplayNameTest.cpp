/*
 * Checks DisplayNameAtPath against real paths on disk: the fixture makes a new folder under /tmp
 * before a test body runs and deletes it with its contents afterwards.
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
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // array; m_folder takes the finished name.
        char pattern[] = "/tmp/qvx-displayname-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }
    std::string m_folder;
};

TEST_F(DisplayNameTest, RootIsSlash) { EXPECT_EQ(DisplayNameAtPath("/"), "/"); }

TEST_F(DisplayNameTest, FileAndFolderShowTheirLastComponent) {
    std::string file = m_folder + "/Résumé 2.txt";
    std::ofstream(file) << "x";
    EXPECT_EQ(DisplayNameAtPath(file), "Résumé 2.txt");
    // A trailing slash must not yield an empty name.
    EXPECT_EQ(DisplayNameAtPath(m_folder + "/"), std::filesystem::path(m_folder).filename().string());
}

TEST_F(DisplayNameTest, NothingThereGivesThePathAsItIs) {
    std::string missing = m_folder + "/missing/child";
    EXPECT_EQ(DisplayNameAtPath(missing), missing);
}

}  // namespace
