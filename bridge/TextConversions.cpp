#include "bridge/TextConversions.h"

#include <cwchar>

#include "platform/files/FileManager.h"

using platform::PlatformString;
using platform::StringEncoding;

static_assert(sizeof(wchar_t) == 4, "wide strings are UTF-32");

namespace {

std::wstring wideFromUtf32Bytes(const std::string& bytes) {
    std::wstring out(bytes.size() / 4, L'\0');
    for (size_t i = 0; i < out.size(); ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 4 * i;
        out[i] = wchar_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                         uint32_t(p[3]) << 24);
    }
    return out;
}

}  // namespace

PlatformStringRef convertWideCharStringToNSString(wchar_t const* text) {
    if (text == nullptr) return PlatformString();
    return PlatformString::fromBytes(text, std::wcslen(text) * 4, StringEncoding::UTF32LittleEndian);
}

std::wstring convertNSStringToCppStdWString(const PlatformStringRef& text) {
    if (!text) return std::wstring();
    return wideFromUtf32Bytes(text->bytesUsingEncoding(StringEncoding::UTF32LittleEndian));
}

std::string convertUCS4LEToUCS2LE(wchar_t const* data, unsigned long length) {
    if (data == nullptr) return std::string();
    auto text = PlatformString::fromBytes(data, length, StringEncoding::UTF32LittleEndian);
    return text ? text->bytesUsingEncoding(StringEncoding::UTF16LittleEndian) : std::string();
}

std::wstring convertUCS2LEToUCS4LE(wchar_t const* data, unsigned long length) {
    if (data == nullptr) return std::wstring();
    auto text = PlatformString::fromBytes(data, length, StringEncoding::UTF16LittleEndian);
    return text ? wideFromUtf32Bytes(text->bytesUsingEncoding(StringEncoding::UTF32LittleEndian))
                : std::wstring();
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
