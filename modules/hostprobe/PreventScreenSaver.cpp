/*
 * Keeps a plain int count of live objects, which needs no atomic because changes require the
 * interpreter lock.
 */
#include "modules/hostprobe/PreventScreenSaver.h"

#include <cassert>

#include "bridge/LockHolder.h"

int PreventScreenSaver::nAlive = 0;

PreventScreenSaver::PreventScreenSaver() {
    assert(binding::LockHolderOnThisThread() != nullptr);
    ++nAlive;
}

PreventScreenSaver::~PreventScreenSaver() {
    assert(binding::LockHolderOnThisThread() != nullptr);
    --nAlive;
}
