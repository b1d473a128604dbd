#include "bridge/PyCallback.h"

#include <cassert>
#include <cstring>

#include "bridge/LockHolder.h"

bool IsCurrentThreadHoldPythonGIL() {
    // Asked of the thread's own state: PyGILState_Check stops answering once
    // a subinterpreter has existed.
    PyThreadState* own = PyGILState_GetThisThreadState();
#if PY_VERSION_HEX >= 0x030D0000
    return own != nullptr && own == PyThreadState_GetUnchecked();
#else
    return own != nullptr && own == _PyThreadState_UncheckedGet();
#endif
}

namespace {

// While the interpreter finalises it ends every other thread that asks for
// the lock, by unwinding it (pthread_exit). Set while this thread asks for
// the lock, and once a guard finds the lock lost: the thread is then being
// ended, and the guards being unwound must neither give back a lock they do
// not hold nor ask for it again, which would end the thread a second time
// in the middle of its unwinding.
thread_local bool t_beingEnded = false;

}  // namespace

PyAutoLock::PyAutoLock() {
    t_beingEnded = true;
    m_gstate = PyGILState_Ensure();
    t_beingEnded = false;
}

PyAutoLock::~PyAutoLock() {
    if (IsCurrentThreadHoldPythonGIL()) {
        PyGILState_Release(m_gstate);
    } else {
        t_beingEnded = true;
    }
}

PyAutoUnlock::PyAutoUnlock()
    : m_pThreadState(IsCurrentThreadHoldPythonGIL() ? PyEval_SaveThread() : nullptr) {}

PyAutoUnlock::~PyAutoUnlock() noexcept(false) {
    if (m_pThreadState == nullptr || t_beingEnded) return;
    t_beingEnded = true;
    PyEval_RestoreThread(m_pThreadState);
    t_beingEnded = false;
}

PyCallback::PyCallback() : m_pCallback(nullptr) {}

PyCallback::~PyCallback() { SetCallback(nullptr); }

void PyCallback::SetCallback(PyObject* callback) {
    // The new reference is taken before the old one goes, since dropping the
    // old one may run a finalizer that sets the callable again.
    PyObject* held = callback != nullptr && callback != Py_None ? callback : nullptr;
    assert((held == nullptr && m_pCallback == nullptr) || binding::LockHolderOnThisThread() != nullptr);
    Py_XINCREF(held);
    PyObject* old = m_pCallback;
    m_pCallback = held;
    Py_XDECREF(old);
}

PyObject* PyCallback::_Callback(const char* format, va_list args) {
    // The call owns its own reference: the callable may clear or replace
    // itself, or delete this holder, while it runs.
    assert(binding::LockHolderOnThisThread() != nullptr && m_pCallback != nullptr);
    PyObject* callable = m_pCallback;
    Py_INCREF(callable);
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
    PyObject* result = built ? PyObject_CallObject(callable, arguments) : nullptr;
    Py_XDECREF(arguments);
    Py_DECREF(callable);
    if (PyErr_Occurred()) PyErr_Print();
    return result;
}

// The frame every call operation shares: with no callable no lock is taken;
// the decision to call is made again under the lock. `convert` receives the
// call's result (a new reference) and owns it. The holder is not touched once
// the call has begun, since the callable may have deleted it.
template <typename Result, typename Convert>
Result PyCallback::CallHeld(const char* format, va_list args, Result fallback, Convert convert) {
    if (m_pCallback == nullptr) return fallback;
    PyAutoLock lock;
    if (m_pCallback == nullptr) return fallback;
    PyObject* result = _Callback(format, args);
    if (result == nullptr) return fallback;
    return convert(result);
}

void PyCallback::CallBack(const char* format, ...) {
    va_list args;
    va_start(args, format);
    CallHeld(format, args, 0, [](PyObject* result) {
        Py_DECREF(result);
        return 0;
    });
    va_end(args);
}

PyObject* PyCallback::CallBackAsObject(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PyObject* value = CallHeld(format, args, static_cast<PyObject*>(nullptr), [](PyObject* result) { return result; });
    va_end(args);
    return value;
}

std::string PyCallback::CallBackAsString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string value = CallHeld(format, args, std::string(), [](PyObject* result) {
        std::string text;
        // bytes as they are, str as UTF-8; anything else leaves the error set.
        const char* bytes = PyUnicode_Check(result) ? PyUnicode_AsUTF8(result) : PyBytes_AsString(result);
        if (bytes) text = bytes;
        Py_DECREF(result);
        return text;
    });
    va_end(args);
    return value;
}

std::wstring PyCallback::CallBackAsUnicode(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring value = CallHeld(format, args, std::wstring(), [](PyObject* result) {
        std::wstring text;
        if (PyUnicode_Check(result)) {
            text = WideStringFromStr(result).value_or(std::wstring());
        } else {
            PyErr_Format(PyExc_TypeError, "str expected, not %.200s", Py_TYPE(result)->tp_name);
        }
        Py_DECREF(result);
        return text;
    });
    va_end(args);
    return value;
}

double PyCallback::CallBackAsDouble(const char* format, ...) {
    va_list args;
    va_start(args, format);
    double value = CallHeld(format, args, 0.0, [](PyObject* result) {
        double number = PyFloat_AsDouble(result);
        Py_DECREF(result);
        return number;
    });
    va_end(args);
    return value;
}

long PyCallback::CallBackAsLong(const char* format, ...) {
    va_list args;
    va_start(args, format);
    long value = CallHeld(format, args, 0L, [](PyObject* result) {
        long number = PyLong_AsLong(result);
        Py_DECREF(result);
        return number;
    });
    va_end(args);
    return value;
}

std::optional<std::wstring> WideStringFromStr(PyObject* text) {
    assert(PyUnicode_Check(text));
    // With a size to fill in, a zero inside the text is no error.
    Py_ssize_t size = 0;
    wchar_t* units = PyUnicode_AsWideCharString(text, &size);
    if (units == nullptr) return std::nullopt;
    std::wstring characters(units);  // up to the first zero unit
    PyMem_Free(units);
    return characters;
}
