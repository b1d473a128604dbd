// The system locale lists (never filled) and the locale query.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <vector>

typedef unsigned int LCID;

extern std::vector<std::wstring> sysLocale;
extern std::vector<LCID> sysLCID;

// Always None (a new reference).
PyObject* getSystemLocales();
