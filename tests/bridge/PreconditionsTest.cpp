// The bridge's stated preconditions are asserts, which the sanitizer build
// runs: a call that breaks one ends the program instead of going on.
#include <gtest/gtest.h>

#include "bridge/BorrowedPointers.h"
#include "bridge/InterpreterExit.h"
#include "bridge/ProxyLinks.h"
#include "bridge/PyCallback.h"

namespace {

// No interpreter runs here, so no thread holds its lock.
TEST(BridgePreconditions, ACallableIsHeldOnlyWithTheLock) {
    PyObject callable{};  // never called: only its count would be touched
    callable.ob_refcnt = 1;
    EXPECT_DEATH(
        {
            PyCallback holder;
            holder.SetCallback(&callable);
        },
        "LockHolderOnThisThread");
}

TEST(BridgePreconditions, ClearingAHolderThatHoldsNothingNeedsNoLock) {
    PyCallback holder;
    holder.SetCallback(nullptr);
    holder.SetCallback(Py_None);
}

TEST(BridgePreconditions, DeletesAndChainLinksAndExitHooksRunWithTheLock) {
    static int object = 0;
    EXPECT_DEATH(binding::DestroyWhenReturned(&object, nullptr, [](void*) {}), "interpreter lock held");
    EXPECT_DEATH(binding::FindProxyLink(&object), "LockHolderOnThisThread");
    EXPECT_DEATH(RunAtInterpreterExit([] {}), "LockHolderOnThisThread");
}

}  // namespace
