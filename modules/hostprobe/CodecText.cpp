/*
 * Lends a codec the bytes inside its Python argument and allocates the bytes object it writes
 * into.
 */
#include "modules/hostprobe/CodecText.h"

bool ReadCodecText(PyObject* text, const char** bytes, Py_ssize_t* length) {
    if (text == nullptr) return false;
    if (PyBytes_Check(text)) {
        *bytes = PyBytes_AS_STRING(text);
        *length = PyBytes_GET_SIZE(text);
        return true;
    }
    if (PyUnicode_Check(text)) {
        // The UTF-8 buffer is cached in the str and belongs to it: it must not be freed and lasts
        // only as long as `text`.
        if (const char* data = PyUnicode_AsUTF8AndSize(text, length)) {
            *bytes = data;
            return true;
        }
        PyErr_Clear();  // a str with lone surrogates has no UTF-8 form
    }
    return false;
}

PyObject* NewCodecResult(Py_ssize_t length, char** bytes) {
    PyObject* result = PyBytes_FromStringAndSize(nullptr, length);
    if (result != nullptr) *bytes = PyBytes_AS_STRING(result);
    return result;
}
