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
    EXPECT_EQ(DisplayNameAtPath(m_folder + "/"), std::filesystem::path(m_folder).filename().string());
}

TEST_F(DisplayNameTest, ValidNameWithTheReplacementCharacterIsShownAsItIs) {
    std::string file = m_folder + "/a \xEF\xBF\xBD b";  // U+FFFD
    std::ofstream(file) << "x";
    EXPECT_EQ(DisplayNameAtPath(file), "a \xEF\xBF\xBD b");
}

TEST_F(DisplayNameTest, NameThatIsNoTextKeepsTheFileManagersMark) {
    std::string file = m_folder + "/a\xFF";
    std::ofstream(file) << "x";
    std::string name = DisplayNameAtPath(file);
    // The byte shows as U+FFFD, and GIO adds its note that the name is not text.
    EXPECT_EQ(name.compare(0, 4, "a\xEF\xBF\xBD"), 0) << name;
    EXPECT_GT(name.size(), 4u) << name;
}

TEST_F(DisplayNameTest, NothingThereGivesThePathAsItIs) {
    std::string missing = m_folder + "/missing/child";
    EXPECT_EQ(DisplayNameAtPath(missing), missing);
}

}  // namespace
