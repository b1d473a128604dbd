// The debug log. The switch QVX_DumpMsg is read once, when the module is
// loaded; every module has its own copy of the switch and of these globals.
//
// Which call for what:
// - dprintf: debug messages, to the system log, only with the switch on,
//   each cut to its first 1022 characters.
// - logE, logC: coloured lines on standard output, never the system log.
// - A message logged whatever the switch says goes whole to
//   platform::SystemLog; so does the platform layer, which sees no Python.
// platform::SystemLog is the one way into the system log: dprintf ends
// there too, and each caller applies its own switch and length first.
#pragma once

#include <cstdarg>
#include <cstdio>

extern bool g_bDumpMsg;
extern char DEBUG_MODULE[20];
extern wchar_t DEBUG_MODULE_W[20];

// One bold line in terminal colour `colour` on standard output, always.
void logC(unsigned char colour, const char* fmt, va_list& args);
void logC(unsigned char colour, const wchar_t* fmt, va_list& args);
// A red line on standard output when the debug switch is on.
void logE(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logE(const wchar_t* fmt, ...);
// One message to the system log when the debug switch is on.
void dprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void dprintf(const wchar_t* fmt, ...);

// Accept a module name and keep nothing of it.
void d_init(const char* name);
void d_initEx(const char* name, const wchar_t* wname);

class AutoPrint {
public:
    explicit AutoPrint(const char* name);
    explicit AutoPrint(const wchar_t* name);
    ~AutoPrint();

private:
    [[maybe_unused]] const char* m_szName;
    [[maybe_unused]] const wchar_t* m_wszName;
};
