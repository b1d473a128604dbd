#include "modules/hostprobe/PreventScreenSaver.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cassert>

int PreventScreenSaver::nAlive = 0;

namespace {

// Holding the lock of any interpreter, a subinterpreter's included.
[[maybe_unused]] bool holdsInterpreterLock() { return _PyThreadState_UncheckedGet() != nullptr; }

}  // namespace

PreventScreenSaver::PreventScreenSaver() {
    assert(holdsInterpreterLock());
    ++nAlive;
}

PreventScreenSaver::~PreventScreenSaver() {
    assert(holdsInterpreterLock());
    --nAlive;
}
