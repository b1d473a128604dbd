// A record that every module of the process shares within one interpreter,
// kept in the interpreter's own dictionary under `name`. The module that
// makes it brings the type behind `Shared`, so every call, the delete when
// the interpreter goes included, runs that module's code. Lock held.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <new>

namespace binding {

// The interpreter's record, made as a `Made` when `make` says so and there
// is none yet; NULL when there is none, or it cannot be made.
template <class Shared, class Made>
Shared* FindInterpreterRecord(const char* name, bool make) {
    PyObject* dictionary = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (dictionary == nullptr) return nullptr;
    if (PyObject* capsule = PyDict_GetItemString(dictionary, name))
        return static_cast<Shared*>(PyCapsule_GetPointer(capsule, name));
    if (!make) return nullptr;
    Shared* record = new (std::nothrow) Made();
    PyCapsule_Destructor drop = [](PyObject* capsule) {
        delete static_cast<Shared*>(PyCapsule_GetPointer(capsule, PyCapsule_GetName(capsule)));
    };
    PyObject* capsule = record ? PyCapsule_New(record, name, drop) : nullptr;
    if (capsule == nullptr) {
        delete record;
        return nullptr;
    }
    int stored = PyDict_SetItemString(dictionary, name, capsule);
    Py_DECREF(capsule);
    return stored == 0 ? record : nullptr;
}

}  // namespace binding
