/*
 * Carries text from a Python str to wide characters and on to a platform string, turning unusable
 * Python input into empty text.
 */
#include "modules/filmwriter/WideStringHelpers.h"

#include <cassert>

#include "bridge/LockHolder.h"
#include "bridge/PyCallback.h"

std::wstring U2W(PyObject* object) {
    assert(object != nullptr);
    assert(binding::LockHolderOnThisThread() != nullptr);
    if (!PyUnicode_Check(object)) return std::wstring();
    std::optional<std::wstring> text = WideStringFromStr(object);
    // The caller sees only empty text, so the conversion's error must not stay pending.
    if (!text) PyErr_Clear();
    return text.value_or(std::wstring());
}

PlatformStringRef _NSSTR(const wchar_t* text) {
    assert(text != nullptr);
    return convertWideCharStringToNSString(text);
}
