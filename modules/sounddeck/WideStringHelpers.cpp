/*
 * Passes the text's bytes on as UTF-32, four per wchar_t, without the terminator.
 */
#include "modules/sounddeck/WideStringHelpers.h"

#include <cwchar>

PlatformStringRef _NSSTR(const wchar_t* text) {
    return platform::PlatformString::fromBytes(text, std::wcslen(text) * 4,
                                               platform::StringEncoding::UTF32LittleEndian);
}
