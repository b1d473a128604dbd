/*
 * Keeps a list of native hooks and has Python's atexit run them through a single registered
 * function. The first successful registration puts that function in place; later calls only add to
 * the list it walks.
 */
#include "bridge/InterpreterExit.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cassert>
#include <vector>

#include "bridge/LockHolder.h"

namespace {

std::vector<void (*)()>& Hooks() {
    static std::vector<void (*)()> hooks;
    return hooks;
}

PyObject* RunHooks(PyObject*, PyObject*) {
    // Newest first, as atexit itself orders them.
    auto& hooks = Hooks();
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
    Py_RETURN_NONE;
}

PyMethodDef gRunHooks = {"_native_exit_hooks", RunHooks, METH_NOARGS, nullptr};

bool RegisterWithAtexit() {
    PyObject* atexit = PyImport_ImportModule("atexit");
    // The function object keeps a pointer to the method definition, which therefore has to be
    // static.
    PyObject* function = atexit ? PyCFunction_New(&gRunHooks, nullptr) : nullptr;
    PyObject* result = function ? PyObject_CallMethod(atexit, "register", "O", function) : nullptr;
    bool ok = result != nullptr;
    Py_XDECREF(result);
    Py_XDECREF(function);
    Py_XDECREF(atexit);
    if (!ok) PyErr_Clear();
    return ok;
}

}  // namespace

bool RunAtInterpreterExit(void (*hook)()) {
    assert(binding::LockHolderOnThisThread() != nullptr);
    auto& hooks = Hooks();
    // The hook is added only after registration succeeds, so a failure leaves the list empty and
    // the next call tries again.
    if (hooks.empty() && !RegisterWithAtexit()) return false;
    hooks.push_back(hook);
    return true;
}
