/*
 * Checks the conversions between wide text, platform strings, UTF-8 and UTF-16, mostly with exact
 * expected bytes. Platform strings can be nil, so rejected text differs there from empty text; the
 * standard string types have no nil and give an empty string for both. The code points used need a
 * wchar_t of 32 bits.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "bridge/TextConversions.h"

namespace {

std::string bytes(std::initializer_list<unsigned char> values) {
    // Built from a range, so the zero bytes of UTF-16 text are kept; a C string would end at the
    // first one.
    return std::string(values.begin(), values.end());
}

TEST(WideToPlatform, NullAndEmptyGiveAnEmptyStringNotNil) {
    auto fromNull = convertWideCharStringToNSString(nullptr);
    ASSERT_TRUE(fromNull.has_value());
    EXPECT_TRUE(fromNull->empty());
    auto fromEmpty = convertWideCharStringToNSString(L"");
    ASSERT_TRUE(fromEmpty.has_value());
    EXPECT_TRUE(fromEmpty->empty());
}

TEST(WideToPlatform, RejectedTextGivesNil) {
    const wchar_t surrogate[] = {L'a', wchar_t(0xD800), 0};
    // One past U+10FFFF, the last code point; the surrogate above lies in range but is no
    // character by itself.
    const wchar_t tooLarge[] = {wchar_t(0x110000), 0};
    EXPECT_FALSE(convertWideCharStringToNSString(surrogate).has_value());
    EXPECT_FALSE(convertWideCharStringToNSString(tooLarge).has_value());
    EXPECT_EQ(convertWideCharStringToCppStdString(surrogate), "");
    EXPECT_FALSE(fileExistsAtPath(tooLarge));
}

TEST(PlatformToWide, NilGivesEmptyAndTextRoundTrips) {
    EXPECT_EQ(convertNSStringToCppStdWString(std::nullopt), L"");
    const wchar_t text[] = {L'a', wchar_t(0xE9), wchar_t(0x1F600), 0};
    EXPECT_EQ(convertNSStringToCppStdWString(convertWideCharStringToNSString(text)), std::wstring(text));
}

TEST(WideToUtf8, CharacterAboveBmpTakesFourBytes) {
    const wchar_t text[] = {wchar_t(0x1F600), 0};
    EXPECT_EQ(convertWideCharStringToCppStdString(text), bytes({0xF0, 0x9F, 0x98, 0x80}));
    EXPECT_EQ(convertWideCharStringToCppStdString(nullptr), "");
}

TEST(Utf32ToUtf16, AbcGivesSixBytes) {
    // The count is in bytes, not characters: three units of four bytes, without the terminator.
    EXPECT_EQ(convertUCS4LEToUCS2LE(L"abc", 12), bytes({0x61, 0, 0x62, 0, 0x63, 0}));
}

TEST(Utf32ToUtf16, CharacterAboveBmpBecomesASurrogatePairAndBack) {
    const wchar_t text[] = {wchar_t(0x1F600), 0};
    std::string utf16 = convertUCS4LEToUCS2LE(text, 4);
    // 0x1F600 - 0x10000 = 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200,
    // give 0xDE00, each stored low byte first.
    EXPECT_EQ(utf16, bytes({0x3D, 0xD8, 0x00, 0xDE}));
    std::wstring back = convertUCS2LEToUCS4LE(reinterpret_cast<const wchar_t*>(utf16.data()), utf16.size());
    EXPECT_EQ(back, std::wstring(text));
}

TEST(ByteConversions, NullZeroLengthAndRejectedDataGiveEmpty) {
    EXPECT_EQ(convertUCS4LEToUCS2LE(nullptr, 12), "");
    EXPECT_EQ(convertUCS4LEToUCS2LE(L"abc", 0), "");
    EXPECT_EQ(convertUCS2LEToUCS4LE(nullptr, 4), L"");
    EXPECT_EQ(convertUCS2LEToUCS4LE(L"abc", 0), L"");
    // A count that splits a unit, a lone surrogate.
    EXPECT_EQ(convertUCS4LEToUCS2LE(L"abc", 5), "");
    // 0xD83D opens a pair, but 0x0061 cannot close it. The count of 3 below splits the second unit
    // instead.
    const unsigned char lone[] = {0x3D, 0xD8, 0x61, 0x00};
    EXPECT_EQ(convertUCS2LEToUCS4LE(reinterpret_cast<const wchar_t*>(lone), 4), L"");
    EXPECT_EQ(convertUCS2LEToUCS4LE(reinterpret_cast<const wchar_t*>(lone), 3), L"");
}

TEST(FileExists, NullFolderAndMissingPath) {
    EXPECT_FALSE(fileExistsAtPath(nullptr));
    std::wstring folder = std::filesystem::temp_directory_path().wstring();
    EXPECT_TRUE(fileExistsAtPath(folder.c_str()));
    EXPECT_FALSE(fileExistsAtPath((folder + L"/no-such-entry-\u00e9").c_str()));
}

}  // namespace
