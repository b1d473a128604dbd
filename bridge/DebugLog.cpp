/*
 * Formats debug messages and sends them to one of two places: logE, through logC, to standard
 * output, and dprintf to the platform's system log. Both test the switch before they touch their
 * arguments, so a call with the switch off costs one comparison; logC itself tests nothing. The
 * switch is set from the environment while the module loads.
 */
#include "bridge/DebugLog.h"

#include <cstdlib>
#include <cwchar>
#include <string>

#include "bridge/SettingNames.h"
#include "bridge/Settings.h"
#include "bridge/TextConversions.h"
#include "platform/systemlog/SystemLog.h"

bool g_bDumpMsg;
char DEBUG_MODULE[20];
wchar_t DEBUG_MODULE_W[20];

namespace {

// Every message is cut to the first 1022 characters.
constexpr size_t kMessageBuffer = 1024;
// Given to the formatters as the buffer size, which counts the terminating zero, so 1022
// characters remain.
constexpr size_t kFormatLimit = 1023;

// Runs when the dynamic loader loads the module, before Python sees it.
__attribute__((constructor)) void readDumpMsgSwitch() {
    char name[1024];
    std::snprintf(name, sizeof name, "%s_%s", LUMA_KEYPATH, DBG_DUMPMSG);
    // An unset variable leaves the switch at its zero-initialised false, and so does text that
    // reads as 0.
    if (const char* value = std::getenv(name)) g_bDumpMsg = ReadSettingNumber(value) != 0;
}

std::string formatNarrow(const char* fmt, va_list args) {
    char buffer[kMessageBuffer] = {};
    std::vsnprintf(buffer, kFormatLimit, fmt, args);
    return buffer;
}

std::wstring formatWide(const wchar_t* fmt, va_list args) {
    wchar_t buffer[kMessageBuffer] = {};
    // On overflow glibc's vswprintf keeps what fits; cut at the limit either way.
    std::vswprintf(buffer, kFormatLimit, fmt, args);
    buffer[kFormatLimit - 1] = L'\0';
    return buffer;
}

}  // namespace

void logC(unsigned char colour, const char* fmt, va_list& args) {
    // The prefix is joined on after the cut, so it does not count towards the 1022 characters. The
    // wide overload adds no prefix.
    std::string text = std::string(DEBUG_MODULE) + formatNarrow(fmt, args) + "\n";
    std::printf("\x1b[1;%dm%s\x1b[0m", colour, text.c_str());
}

void logC(unsigned char colour, const wchar_t* fmt, va_list& args) {
    std::wstring text = formatWide(fmt, args) + L"\n";
    // Byte-oriented printf with %ls lets wide and narrow lines share standard output, whose
    // orientation is fixed by its first use.
    std::printf("\x1b[1;%dm%ls\x1b[0m", colour, text.c_str());
}

void logE(const char* fmt, ...) {
    if (!g_bDumpMsg) return;
    va_list args;
    va_start(args, fmt);
    logC(31, fmt, args);
    va_end(args);
}

void logE(const wchar_t* fmt, ...) {
    if (!g_bDumpMsg) return;
    va_list args;
    va_start(args, fmt);
    logC(31, fmt, args);
    va_end(args);
}

void dprintf(const char* fmt, ...) {
    if (!g_bDumpMsg) return;
    va_list args;
    va_start(args, fmt);
    std::string text = std::string(DEBUG_MODULE) + formatNarrow(fmt, args);
    va_end(args);
    platform::SystemLog(text);
}

void dprintf(const wchar_t* fmt, ...) {
    if (!g_bDumpMsg) return;
    va_list args;
    va_start(args, fmt);
    std::wstring text = formatWide(fmt, args);
    va_end(args);
    auto message = convertWideCharStringToNSString(text.c_str());
    platform::SystemLog(message ? message->utf8() : "(null)");
}

void d_init(const char*) {}
void d_initEx(const char*, const wchar_t*) {}

AutoPrint::AutoPrint(const char*) : m_szName(nullptr), m_wszName(nullptr) {}
AutoPrint::AutoPrint(const wchar_t*) : m_szName(nullptr), m_wszName(nullptr) {}
AutoPrint::~AutoPrint() {}
