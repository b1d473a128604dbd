// Python value to native value, as every module's binding converts its
// arguments. Each returns 0 or the SWIG error code of the failure (type or
// overflow) and leaves no Python error behind; the binding raises the
// argument error itself.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "bridge/BindingTypes.h"

namespace binding {

int AsInt(PyObject* value, int* out);
int AsFloat(PyObject* value, float* out, bool refuseNaN);
int AsBool(PyObject* value, bool* out);
int AsDWORD(PyObject* value, DWORD* out);
int AsBYTE(PyObject* value, BYTE* out);
int AsBOOL(PyObject* value, BOOL* out);

// A new wide copy of a str, or of bytes decoded as UTF-8, up to and
// including its terminator; NULL (and no error) for any other value, for
// bytes that are not UTF-8 and for text with a NUL inside. Free with PyMem_Free.
wchar_t* NewWideText(PyObject* value);
// The UTF-8 text of a str or the bytes' own buffer, kept alive by `value`;
// NULL (and no error) for anything else and for text with a NUL inside.
const char* BorrowNarrowText(PyObject* value);

// Whether a binding function is a field setter, which may run with NULL as
// the object itself and then does nothing.
constexpr bool IsFieldSetter(const char* name) {
    size_t length = 0;
    while (name[length] != '\0') ++length;
    return length >= 4 && name[length - 4] == '_' && name[length - 3] == 's' &&
           name[length - 2] == 'e' && name[length - 1] == 't';
}

}  // namespace binding
