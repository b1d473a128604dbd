// Holding and calling one Python callable, and the interpreter-lock guards
// that native code uses around calls into Python and around long native work.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdarg>
#include <optional>
#include <string>

class PyCallback {
public:
    PyCallback();
    virtual ~PyCallback();

    // Replaces the held callable; NULL or None clears it. Lock held by the caller.
    void SetCallback(PyObject* callback);

    // Each calls the held callable with arguments built from `format` (the
    // value-building language of Py_BuildValue) and takes the lock itself.
    void CallBack(const char* format, ...);
    PyObject* CallBackAsObject(const char* format, ...);
    std::string CallBackAsString(const char* format, ...);
    std::wstring CallBackAsUnicode(const char* format, ...);
    double CallBackAsDouble(const char* format, ...);
    long CallBackAsLong(const char* format, ...);

    // Builds the arguments and calls; the lock and a callable are held.
    PyObject* _Callback(const char* format, va_list args);

protected:
    PyObject* m_pCallback;

private:
    template <typename Result, typename Convert>
    Result CallHeld(const char* format, va_list args, Result fallback, Convert convert);
};

// Holds the interpreter lock for its lifetime, on any thread.
class PyAutoLock {
public:
    PyAutoLock();
    ~PyAutoLock();
    PyAutoLock(const PyAutoLock&) = delete;
    PyAutoLock& operator=(const PyAutoLock&) = delete;

private:
    PyGILState_STATE m_gstate;
};

// Gives the interpreter lock up for its lifetime when this thread holds it.
class PyAutoUnlock {
public:
    PyAutoUnlock();
    // Not noexcept: taking the lock back while the interpreter finalises ends
    // the thread by unwinding it, which must pass through.
    ~PyAutoUnlock() noexcept(false);
    PyAutoUnlock(const PyAutoUnlock&) = delete;
    PyAutoUnlock& operator=(const PyAutoUnlock&) = delete;

private:
    PyThreadState* m_pThreadState;
};

__attribute__((visibility("hidden"))) bool IsCurrentThreadHoldPythonGIL();

// The characters of a str up to the first zero one; nothing, with the Python
// error left set, when they cannot be had. `text` must be a str. Shared by
// CallBackAsUnicode and U2W; internal to each module, as the lock test is.
__attribute__((visibility("hidden"))) std::optional<std::wstring> WideStringFromStr(PyObject* text);
