// Reading a codec's text argument as bytes, and making its result.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

// bytes as they are, str as UTF-8. Anything else, or a str that cannot be
// encoded, reads as nothing, and the reading leaves no Python error behind.
bool ReadCodecText(PyObject* text, const char** bytes, Py_ssize_t* length);

// A new bytes object of `length` bytes to be filled in by the caller;
// NULL (with the error set) when there is no memory.
PyObject* NewCodecResult(Py_ssize_t length, char** bytes);
