#include "bridge/PyCallback.h"

#include <cstring>

bool IsCurrentThreadHoldPythonGIL() { return PyGILState_Check() != 0; }

PyAutoLock::PyAutoLock() : m_gstate(PyGILState_Ensure()) {}
PyAutoLock::~PyAutoLock() { PyGILState_Release(m_gstate); }

PyAutoUnlock::PyAutoUnlock()
    : m_pThreadState(IsCurrentThreadHoldPythonGIL() ? PyEval_SaveThread() : nullptr) {}
PyAutoUnlock::~PyAutoUnlock() {
    if (m_pThreadState) PyEval_RestoreThread(m_pThreadState);
}

PyCallback::PyCallback() : m_pCallback(nullptr) {}

PyCallback::~PyCallback() { SetCallback(nullptr); }

void PyCallback::SetCallback(PyObject* callback) {
    // The caller's own reference keeps `callback` alive while the old one goes.
    Py_CLEAR(m_pCallback);
    if (callback != nullptr && callback != Py_None) {
        m_pCallback = callback;
        Py_INCREF(m_pCallback);
    }
}

PyObject* PyCallback::_Callback(const char* format, va_list args) {
    PyObject* arguments = nullptr;
    bool built = true;
    if (format != nullptr && std::strlen(format) == 1) {
        // A single item always travels as a one-element tuple.
        char tupleFormat[] = {'(', format[0], ')', '\0'};
        arguments = Py_VaBuildValue(tupleFormat, args);
        built = arguments != nullptr;
    } else if (format != nullptr && format[0] != '\0') {
        arguments = Py_VaBuildValue(format, args);
        built = arguments != nullptr;
    }
    // A format that cannot be built does not call the callable at all.
    PyObject* result = built ? PyObject_CallObject(m_pCallback, arguments) : nullptr;
    Py_XDECREF(arguments);
    if (PyErr_Occurred()) PyErr_Print();
    return result;
}

// The frame that every call operation shares: no callable, no lock taken;
// the decision to call is made again under the lock.
#define PYCALLBACK_CALL(result_on_default, convert)        \
    if (m_pCallback == nullptr) return result_on_default;   \
    PyAutoLock lock;                                        \
    if (m_pCallback == nullptr) return result_on_default;   \
    va_list args;                                           \
    va_start(args, format);                                 \
    PyObject* result = _Callback(format, args);             \
    va_end(args);                                           \
    if (result == nullptr) return result_on_default;        \
    convert

void PyCallback::CallBack(const char* format, ...) {
    PYCALLBACK_CALL(, Py_DECREF(result);)
}

PyObject* PyCallback::CallBackAsObject(const char* format, ...) {
    PYCALLBACK_CALL(nullptr, return result;)
}

std::string PyCallback::CallBackAsString(const char* format, ...) {
    PYCALLBACK_CALL(std::string(), {
        std::string value;
        // bytes as they are, str as UTF-8; anything else leaves the error set.
        const char* text = PyUnicode_Check(result) ? PyUnicode_AsUTF8(result) : PyBytes_AsString(result);
        if (text) value = text;
        Py_DECREF(result);
        return value;
    })
}

std::wstring PyCallback::CallBackAsUnicode(const char* format, ...) {
    PYCALLBACK_CALL(std::wstring(), {
        std::wstring value;
        if (PyUnicode_Check(result)) {
            Py_ssize_t size = 0;
            if (wchar_t* text = PyUnicode_AsWideCharString(result, &size)) {
                value = text;  // up to the first zero unit
                PyMem_Free(text);
            }
        } else {
            PyErr_Format(PyExc_TypeError, "str expected, not %.200s", Py_TYPE(result)->tp_name);
        }
        Py_DECREF(result);
        return value;
    })
}

double PyCallback::CallBackAsDouble(const char* format, ...) {
    PYCALLBACK_CALL(0.0, {
        double value = PyFloat_AsDouble(result);
        Py_DECREF(result);
        return value;
    })
}

long PyCallback::CallBackAsLong(const char* format, ...) {
    PYCALLBACK_CALL(0L, {
        long value = PyLong_AsLong(result);
        Py_DECREF(result);
        return value;
    })
}
