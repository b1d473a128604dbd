#include "bridge/ArgumentConversions.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

namespace binding {
namespace {

// SWIG's error codes, which the binding maps to TypeError and OverflowError.
constexpr int kTypeError = -5;
constexpr int kOverflowError = -7;

// An int in the 64-bit signed range; false (and no error) otherwise.
bool AsInt64(PyObject* value, long long* out) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (overflow != 0 || (v == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return false;
    }
    *out = v;
    return true;
}

}  // namespace

int AsInt(PyObject* value, int* out) {
    long long v;
    if (!PyLong_Check(value) || !AsInt64(value, &v)) return kTypeError;
    if (v < INT_MIN || v > INT_MAX) return kOverflowError;
    *out = int(v);
    return 0;
}

int AsFloat(PyObject* value, float* out, bool refuseNaN) {
    double v;
    if (PyFloat_Check(value)) {
        v = PyFloat_AsDouble(value);
    } else if (PyLong_Check(value)) {
        v = PyLong_AsDouble(value);
        if (v == -1.0 && PyErr_Occurred()) {
            // Too large for a double.
            PyErr_Clear();
            return kTypeError;
        }
    } else {
        return kTypeError;
    }
    if (std::isnan(v)) {
        if (refuseNaN) return kOverflowError;
    } else if (std::fabs(v) > FLT_MAX) {
        return kOverflowError;
    }
    *out = float(v);
    return 0;
}

int AsBool(PyObject* value, bool* out) {
    if (PyBool_Check(value)) {
        *out = value == Py_True;
        return 0;
    }
    long long v;
    if (!PyLong_Check(value) || !AsInt64(value, &v)) return kTypeError;
    *out = v != 0;
    return 0;
}

int AsDWORD(PyObject* value, DWORD* out) {
    if (!PyLong_Check(value)) return kTypeError;
    long long v;
    if (AsInt64(value, &v)) {
        // An int of the signed range: negative is a range error.
        if (v < 0) return kOverflowError;
        *out = DWORD(v);
        return 0;
    }
    // Beyond the signed range: only 2^63 .. 2^64-1 are accepted.
    unsigned long long u = PyLong_AsUnsignedLongLong(value);
    if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        return kTypeError;
    }
    *out = DWORD(u);
    return 0;
}

int AsBYTE(PyObject* value, BYTE* out) {
    DWORD v;
    if (int error = AsDWORD(value, &v)) return error;
    if (v > 255) return kOverflowError;
    *out = BYTE(v);
    return 0;
}

int AsBOOL(PyObject* value, BOOL* out) {
    int v;
    if (int error = AsInt(value, &v)) return error;
    *out = BOOL(static_cast<signed char>(v & 0xFF));
    return 0;
}

wchar_t* NewWideText(PyObject* value) {
    PyObject* text = nullptr;
    if (PyUnicode_Check(value)) {
        text = value;
        Py_INCREF(text);
    } else if (PyBytes_Check(value)) {
        text = PyUnicode_DecodeUTF8(PyBytes_AS_STRING(value), PyBytes_GET_SIZE(value), "strict");
    }
    // Text with a NUL inside is refused rather than cut short at it.
    wchar_t* wide = text ? PyUnicode_AsWideCharString(text, nullptr) : nullptr;
    Py_XDECREF(text);
    if (!wide) PyErr_Clear();
    return wide;
}

const char* BorrowNarrowText(PyObject* value) {
    const char* text = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_Check(value)) {
        text = PyBytes_AS_STRING(value);
        size = PyBytes_GET_SIZE(value);
    } else if (PyUnicode_Check(value)) {
        text = PyUnicode_AsUTF8AndSize(value, &size);
        if (!text) PyErr_Clear();
    }
    // Text with a NUL inside is refused rather than cut short at it.
    if (text && std::strlen(text) != size_t(size)) return nullptr;
    return text;
}

}  // namespace binding
