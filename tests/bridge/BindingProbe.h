// A test-only module whose functions take and return each declared type of
// the binding conventions, and a callback holder that fires from native
// threads too.
#pragma once

#include "bridge/BindingTypes.h"
#include "bridge/PyCallback.h"

int EchoInt(int value);
float EchoFloat(float value);
bool EchoBool(bool value);
DWORD EchoDWORD(DWORD value);
BYTE EchoBYTE(BYTE value);
BOOL EchoBOOL(BOOL value);
DWORD LargeDWORD();
BOOL NegativeBOOL();
// The code units of the text as a list, or None for NULL.
PyObject* WideUnits(WCHAR const* text);
// The bytes up to the terminator, or None for NULL.
PyObject* NarrowBytes(char const* text);
PyObject* PassObject(PyObject* value);
bool IsNullPointer(void* pointer);
// (result, pointer as an int) of the exported helper; the pointer starts at
// 1 so that "left as it was" shows.
PyObject* ConvertPointer(PyObject* value);

class Widget {
public:
    Widget();
    ~Widget();
    size_t Address();
    // The widgets alive while the call runs, or -1 when this one's memory no
    // longer holds a widget; `other` is only converted, as a later argument.
    int AliveWith(void* other);
    // HoldWidget on this widget as the object of a method call.
    int Hold();
    static int alive;

private:
    int live_;
};
int WidgetsAlive();

class Ticker : public PyCallback {
public:
    void SetCallback(PyObject* callback);
    void FireText(char const* text);
    void FireTextAndNumber(char const* text, double number);
    void FireTupleOfText(char const* text);
    void FireSizedText(char const* text);
    void FireWithoutArguments(bool nullFormat);
    void FireBadFormat();
    // Fires `times` times from a thread that Python has never seen.
    void FireFromNativeThread(char const* text, int times);
    // Fires `times` times, `pauseMilliseconds` apart, from a native thread
    // that nobody waits for.
    void FireFromDetachedThread(char const* text, int times, int pauseMilliseconds);
    // Fires as above on the calling thread, with the lock given up between
    // the calls, as a native method that reports progress does.
    void FireWhileUnlocked(char const* text, int times, int pauseMilliseconds);
    PyObject* ResultAsObject();
    // (converted value, name of the Python error left set or None).
    PyObject* ResultAsString();
    PyObject* ResultAsUnicode();
    PyObject* ResultAsDouble();
    PyObject* ResultAsLong();
    PyObject* HeldCallback();
};

// Whether the lock is held at each step of nested guards, as a list of bools:
// inside an unlock, inside a lock within it, inside a second unlock, after.
PyObject* NestedGuards();
// Whether an unlock on a thread that does not hold the lock left it so
// (before, inside, after), from a native thread.
PyObject* UnlockOnForeignThread();

// Gives the lock up for `milliseconds`, as long native work does.
void WaitUnlocked(int milliseconds);

// Borrows the widget and gives the lock up until OpenGate is called (or a
// minute has passed, as a hang guard); answers the widgets alive then.
int HoldWidget(Widget* widget);
// How many HoldWidget calls are waiting for the gate.
int WidgetsHeld();
void OpenGate();
