#include "modules/filmwriter/WideStringHelpers.h"

#include <cwchar>

std::wstring U2W(PyObject* object) {
    if (!PyUnicode_Check(object)) return std::wstring();
    Py_ssize_t size = 0;
    wchar_t* text = PyUnicode_AsWideCharString(object, &size);
    if (text == nullptr) {
        PyErr_Clear();
        return std::wstring();
    }
    std::wstring result(text);  // up to the first zero unit
    PyMem_Free(text);
    return result;
}

PlatformStringRef _NSSTR(const wchar_t* text) {
    return platform::PlatformString::fromBytes(text, std::wcslen(text) * 4,
                                               platform::StringEncoding::UTF32LittleEndian);
}
