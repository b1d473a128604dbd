// Who holds the interpreter lock, asked in a way that answers in every
// interpreter: the guards' own test (IsCurrentThreadHoldPythonGIL) knows
// only the main interpreter's thread states. For the borrows' release and
// for the asserts of the "lock held by the caller" rules.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace binding {

// The thread state with which this thread holds the lock, or NULL when it
// does not hold it.
PyThreadState* LockHolderOnThisThread();

}  // namespace binding
