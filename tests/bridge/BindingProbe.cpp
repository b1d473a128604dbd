/*
 * Gives Python tests a native side to call: values pass straight through, or a result comes back
 * with what happened to the error state or the interpreter lock. Ticker fires the callback held by
 * PyCallback from the calling thread, from joined and detached native threads, and with the lock
 * given up. HoldWidget, WidgetsHeld and OpenGate share a gate behind one mutex, so that a test can
 * keep a native call in progress while another thread acts.
 */
#include "tests/bridge/BindingProbe.h"

#include <cstring>
#include <cwchar>
#include <string>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

bool __PyConvertPtr(PyObject* obj, void*& ptr);

int EchoInt(int value) { return value; }
float EchoFloat(float value) { return value; }
bool EchoBool(bool value) { return value; }
DWORD EchoDWORD(DWORD value) { return value; }
BYTE EchoBYTE(BYTE value) { return value; }
BOOL EchoBOOL(BOOL value) { return value; }
// Needs a DWORD of 64 bits. The value is 9223372036854775813, above the signed 64-bit range, so a
// conversion through a signed or a 32-bit type shows.
DWORD LargeDWORD() { return (DWORD(1) << 63) + 5; }
BOOL NegativeBOOL() { return -1; }

PyObject* WideUnits(WCHAR const* text) {
    if (!text) Py_RETURN_NONE;
    PyObject* units = PyList_New(0);
    for (const WCHAR* p = text; *p; ++p) {
        PyObject* unit = PyLong_FromUnsignedLong(static_cast<unsigned long>(*p));
        PyList_Append(units, unit);
        Py_DECREF(unit);
    }
    return units;
}

PyObject* NarrowBytes(char const* text) {
    if (!text) Py_RETURN_NONE;
    return PyBytes_FromString(text);
}

PyObject* PassObject(PyObject* value) {
    // The argument is borrowed, while the returned object must be a new reference.
    Py_INCREF(value);
    return value;
}

bool IsNullPointer(void* pointer) { return pointer == nullptr; }

PyObject* ConvertPointer(PyObject* value) {
    void* pointer = reinterpret_cast<void*>(1);
    bool ok = __PyConvertPtr(value, pointer);
    return Py_BuildValue("(NK)", PyBool_FromLong(ok), static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
}

int Widget::alive = 0;
namespace {
const int kWidgetLive = 0x5157;
}  // namespace

Widget::Widget() : live_(kWidgetLive) { ++alive; }
Widget::~Widget() {
    live_ = 0;
    --alive;
}
size_t Widget::Address() { return reinterpret_cast<size_t>(this); }
int Widget::AliveWith(void*) { return live_ == kWidgetLive ? alive : -1; }
int Widget::Hold() { return HoldWidget(this); }
int WidgetsAlive() { return Widget::alive; }

void Ticker::SetCallback(PyObject* callback) { PyCallback::SetCallback(callback); }
void Ticker::FireText(char const* text) { CallBack("s", text); }
void Ticker::FireTextAndNumber(char const* text, double number) { CallBack("sf", text, number); }
void Ticker::FireTupleOfText(char const* text) { CallBack("(s)", text); }
void Ticker::FireSizedText(char const* text) { CallBack("s#", text, Py_ssize_t(std::strlen(text))); }
void Ticker::FireWithoutArguments(bool nullFormat) { CallBack(nullFormat ? nullptr : ""); }
void Ticker::FireBadFormat() { CallBack("(s!)", "x"); }

void Ticker::FireFromNativeThread(char const* text, int times) {
    std::string copy = text ? text : "";
    std::thread worker([this, &copy, times] {
        for (int i = 0; i < times; ++i) CallBack("si", copy.c_str(), i);
    });
    // The worker needs the interpreter lock to run the callback, so joining it with the lock held
    // would deadlock. The lock comes back after the join, when this guard leaves scope.
    PyAutoUnlock unlock;
    worker.join();
}

void Ticker::FireFromDetachedThread(char const* text, int times, int pauseMilliseconds) {
    std::string copy = text ? text : "";
    // The text is captured by value, as the thread outlives this call. `this` is a bare pointer,
    // so the Ticker must stay alive until the last round is over.
    std::thread([this, copy, times, pauseMilliseconds] {
        for (int i = 0; i < times; ++i) {
            CallBack("si", copy.c_str(), i);
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMilliseconds));
        }
    }).detach();
}

void Ticker::FireWhileUnlocked(char const* text, int times, int pauseMilliseconds) {
    // Copied while the lock is still held: once it is given up, other Python code may free the
    // object that owns the text.
    std::string copy = text ? text : "";
    PyAutoUnlock unlock;
    for (int i = 0; i < times; ++i) {
        CallBack("si", copy.c_str(), i);
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMilliseconds));
    }
}

PyObject* Ticker::ResultAsObject() {
    PyObject* result = CallBackAsObject(nullptr);
    // Returning NULL with no error set makes Python raise SystemError, so that case becomes None.
    // With an error set, NULL passes it on.
    if (!result && !PyErr_Occurred()) Py_RETURN_NONE;
    return result;
}

namespace {

// The error left set by a conversion, cleared, as its type's name or None.
PyObject* TakePendingErrorName() {
    if (!PyErr_Occurred()) Py_RETURN_NONE;
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyObject* name = PyUnicode_FromString(reinterpret_cast<PyTypeObject*>(type)->tp_name);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return name;
}

}  // namespace

PyObject* Ticker::ResultAsString() {
    std::string value = CallBackAsString(nullptr);
    // Taken before the tuple is built, as a result returned with an error still pending would
    // raise SystemError. The explicit size below keeps zero bytes inside the value.
    PyObject* error = TakePendingErrorName();
    return Py_BuildValue("(y#N)", value.data(), Py_ssize_t(value.size()), error);
}

PyObject* Ticker::ResultAsUnicode() {
    std::wstring value = CallBackAsUnicode(nullptr);
    PyObject* error = TakePendingErrorName();
    return Py_BuildValue("(u#N)", value.data(), Py_ssize_t(value.size()), error);
}

PyObject* Ticker::ResultAsDouble() {
    double value = CallBackAsDouble(nullptr);
    PyObject* error = TakePendingErrorName();
    return Py_BuildValue("(dN)", value, error);
}

PyObject* Ticker::ResultAsLong() {
    long value = CallBackAsLong(nullptr);
    PyObject* error = TakePendingErrorName();
    return Py_BuildValue("(lN)", value, error);
}

PyObject* Ticker::HeldCallback() {
    PyObject* held = m_pCallback ? m_pCallback : Py_None;
    Py_INCREF(held);
    return held;
}

PyObject* NestedGuards() {
    // Plain bools, because no Python object may be made while the lock is given up; the list is
    // built once it is back.
    bool insideUnlock, insideLock, insideSecondUnlock, after;
    {
        PyAutoUnlock unlock;
        insideUnlock = IsCurrentThreadHoldPythonGIL();
        {
            PyAutoLock lock;
            insideLock = IsCurrentThreadHoldPythonGIL();
        }
        {
            PyAutoUnlock second;
            insideSecondUnlock = IsCurrentThreadHoldPythonGIL();
        }
    }
    after = IsCurrentThreadHoldPythonGIL();
    return Py_BuildValue("[NNNN]", PyBool_FromLong(insideUnlock), PyBool_FromLong(insideLock),
                         PyBool_FromLong(insideSecondUnlock), PyBool_FromLong(after));
}

PyObject* UnlockOnForeignThread() {
    bool before = true, inside = true, after = true;
    std::thread worker([&] {
        before = IsCurrentThreadHoldPythonGIL();
        {
            PyAutoUnlock unlock;
            inside = IsCurrentThreadHoldPythonGIL();
        }
        after = IsCurrentThreadHoldPythonGIL();
    });
    {
        PyAutoUnlock unlock;
        worker.join();
    }
    return Py_BuildValue("[NNN]", PyBool_FromLong(before), PyBool_FromLong(inside), PyBool_FromLong(after));
}

void WaitUnlocked(int milliseconds) {
    PyAutoUnlock unlock;
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace {
std::mutex gateMutex;
std::condition_variable gateOpened;
bool gateOpen = false;
int widgetsHeld = 0;
}  // namespace

int HoldWidget(Widget*) {
    // The interpreter lock is given up before gateMutex is taken, and taken back after gateMutex
    // is released, as locals are destroyed in reverse order. Otherwise this thread could hold the
    // mutex while waiting for the interpreter lock, and a caller of WidgetsHeld could hold that
    // lock while waiting for the mutex.
    PyAutoUnlock unlock;
    std::unique_lock<std::mutex> lock(gateMutex);
    ++widgetsHeld;
    // The wait releases gateMutex, so others can read the count and open the gate. Nothing closes
    // the gate again, so calls made after OpenGate pass straight through.
    gateOpened.wait_for(lock, std::chrono::minutes(1), [] { return gateOpen; });
    --widgetsHeld;
    return Widget::alive;
}

int WidgetsHeld() {
    std::lock_guard<std::mutex> lock(gateMutex);
    return widgetsHeld;
}

void OpenGate() {
    std::lock_guard<std::mutex> lock(gateMutex);
    gateOpen = true;
    gateOpened.notify_all();
}
