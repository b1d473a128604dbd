#include "bridge/LockHolder.h"

namespace binding {

PyThreadState* LockHolderOnThisThread() {
#if PY_VERSION_HEX >= 0x030D0000
    PyThreadState* holder = PyThreadState_GetUnchecked();
#else
    // The state that holds the lock, whichever thread it belongs to.
    PyThreadState* holder = _PyThreadState_UncheckedGet();
#endif
    return holder != nullptr && holder->thread_id == PyThread_get_thread_ident() ? holder : nullptr;
}

}  // namespace binding
