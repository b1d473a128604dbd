// Text from Python to the platform, shared by the movie writer and the
// audio player.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

#include "bridge/TextConversions.h"

// A str's characters up to the first zero one; the empty text for anything
// that is not a str. `object` must not be null. Needs the interpreter lock;
// never leaves an error set.
std::wstring U2W(PyObject* object);

// The platform string of `text` (UTF-32); nil when the platform refuses the
// text. `text` must not be null.
PlatformStringRef _NSSTR(const wchar_t* text);
