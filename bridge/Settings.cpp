#include "bridge/Settings.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "bridge/SettingNames.h"

int ReadSettingNumber(const char* text) {
    // As atoi reads it, but a number beyond int is clamped rather than
    // wrapped, so that its sign and "nonzero" survive (strtol itself stops
    // at LONG_MIN and LONG_MAX).
    long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return int(value);
}

namespace {

// Looks the setting up; false when it is unset or its name does not fit.
bool readSetting(const char* key, int& value) {
    char name[512];
    int length = std::snprintf(name, sizeof name, "%s_%s", LUMA_KEYPATH, key ? key : "");
    if (length < 0 || size_t(length) >= sizeof name) return false;
    const char* text = std::getenv(name);
    if (text == nullptr) return false;
    value = ReadSettingNumber(text);
    return true;
}

}  // namespace

int GetRegKey(const char* key, int def) {
    int value;
    return readSetting(key, value) ? value : def;
}

bool Check_Use16BitsColorDepth() {
    int value;
    return readSetting(COLOR_DEPTH_KEY, value) ? value != 0 : true;
}
