// The bridge's text conversions and the platform string decoders under them,
// fed arbitrary units: whatever is accepted must convert back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/TextConversions.h"

using platform::PlatformString;
using platform::StringEncoding;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void roundTrip(const uint8_t* data, size_t size, StringEncoding encoding) {
    auto text = PlatformString::fromBytes(data, size, encoding);
    if (!text) return;
    std::string bytes = text->bytesUsingEncoding(encoding);
    check(bytes.size() == size && std::memcmp(bytes.data(), data, size) == 0);
    auto again = PlatformString::fromUtf8(text->utf8());
    check(again && *again == *text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    roundTrip(data, size, StringEncoding::UTF8);
    roundTrip(data, size, StringEncoding::UTF16LittleEndian);
    roundTrip(data, size, StringEncoding::UTF32LittleEndian);

    // The same bytes as wide units, with a terminator after them.
    std::vector<wchar_t> units(size / 4 + 1, L'\0');
    std::memcpy(units.data(), data, size / 4 * 4);
    const wchar_t* wide = units.data();

    PlatformStringRef platformText = convertWideCharStringToNSString(wide);
    std::wstring back = convertNSStringToCppStdWString(platformText);
    if (platformText) check(back == std::wstring(wide));
    else check(back.empty());

    std::string narrow = convertWideCharStringToCppStdString(wide);
    if (platformText) check(narrow == platformText->utf8());

    // Odd byte counts included: the length is the caller's, in bytes.
    std::vector<wchar_t> raw(size / 4 + 1, L'\0');
    std::memcpy(raw.data(), data, size);
    std::string utf16 = convertUCS4LEToUCS2LE(raw.data(), size);
    if (!utf16.empty()) {
        std::vector<wchar_t> units16(utf16.size() / 4 + 1, L'\0');
        std::memcpy(units16.data(), utf16.data(), utf16.size());
        std::wstring utf32 = convertUCS2LEToUCS4LE(units16.data(), utf16.size());
        check(utf32.size() * 4 == size && std::memcmp(utf32.data(), data, size) == 0);
    }
    convertUCS2LEToUCS4LE(raw.data(), size);
    return 0;
}
