// Integer settings read from environment variables named QVX_<key>.
#pragma once

// The number at the start of `text`, as atoi reads it, clamped to the range
// of int.
int ReadSettingNumber(const char* text);
// ReadSettingNumber of QVX_<key> when it is set, `def` when it is unset. A key too long
// for the variable-name buffer counts as unset.
int GetRegKey(const char* key, int def);
// True when QVX_Use16bitsColorDepth is unset, else ReadSettingNumber of it != 0.
bool Check_Use16BitsColorDepth();
