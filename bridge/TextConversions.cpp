/*
 * Converts text by passing it through a platform string, which decodes the source bytes and yields
 * the wanted encoding. Absent input and rejected input both end as an empty result, or as false
 * for the path test, except where a function returns the optional itself and so keeps them apart.
 */
#include "bridge/TextConversions.h"

#include <cwchar>

#include "platform/files/FileManager.h"

using platform::PlatformString;
using platform::StringEncoding;

static_assert(sizeof(wchar_t) == 4, "wide strings are UTF-32");

namespace {

// A wide string holds one code point a unit, as the platform string does.
std::wstring wideFrom(const PlatformString& text) {
    const std::u32string& characters = text.characters();
    return std::wstring(characters.begin(), characters.end());
}

}  // namespace

PlatformStringRef convertWideCharStringToNSString(wchar_t const* text) {
    // This is an empty string held in the optional, not nil.
    if (text == nullptr) return PlatformString();
    // The length is in bytes, four a character: L"ab" gives 8.
    return PlatformString::fromBytes(text, std::wcslen(text) * 4, StringEncoding::UTF32LittleEndian);
}

std::wstring convertNSStringToCppStdWString(const PlatformStringRef& text) {
    if (!text) return std::wstring();
    return wideFrom(*text);
}

std::string convertUCS4LEToUCS2LE(wchar_t const* data, unsigned long length) {
    if (data == nullptr) return std::string();
    // For two ASCII characters, length is 8 and the result has 4 bytes; a character above U+FFFF
    // takes 4 bytes on both sides.
    auto text = PlatformString::fromBytes(data, length, StringEncoding::UTF32LittleEndian);
    return text ? text->bytesUsingEncoding(StringEncoding::UTF16LittleEndian) : std::string();
}

std::wstring convertUCS2LEToUCS4LE(wchar_t const* data, unsigned long length) {
    if (data == nullptr) return std::wstring();
    // Despite its pointer type the data is UTF-16: 4 bytes holding two ASCII characters become two
    // wchar_t units.
    auto text = PlatformString::fromBytes(data, length, StringEncoding::UTF16LittleEndian);
    return text ? wideFrom(*text) : std::wstring();
}

bool fileExistsAtPath(wchar_t const* path) {
    if (path == nullptr) return false;
    auto text = convertWideCharStringToNSString(path);
    return text && platform::FileExistsAtPath(text->utf8());
}

std::string convertWideCharStringToCppStdString(wchar_t const* text) {
    if (text == nullptr) return std::string();
    auto converted = convertWideCharStringToNSString(text);
    return converted ? converted->utf8() : std::string();
}
