#include "modules/hostprobe/SystemLocales.h"

// Made empty when the module loads, destroyed when it unloads.
std::vector<std::wstring> sysLocale;
std::vector<LCID> sysLCID;

PyObject* getSystemLocales() { Py_RETURN_NONE; }
