// Native pointers that a call in flight has borrowed from the proxies of its
// arguments (the object itself included), and the destruction of objects
// deleted meanwhile, put off until the last such call ends. One record per
// interpreter serves every module, whichever made it first; everything here
// runs with the interpreter lock held.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace binding {

class BorrowRecord;

// One argument's borrow, for the length of the binding function that holds it.
class Borrow {
public:
    Borrow() = default;
    // Gives the borrow back when the thread state that took it holds the
    // lock again; a thread ended while it waits for the lock gives nothing back.
    ~Borrow();
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;

    // Borrows `pointer` (nothing for NULL); false with MemoryError set when
    // it cannot be recorded.
    bool Take(const void* pointer);

private:
    BorrowRecord* record_ = nullptr;
    const void* pointer_ = nullptr;
    PyThreadState* owner_ = nullptr;
};

// Runs destroy(object) now when no call in flight has borrowed the object or
// `lent`, a pointer that it hands out (NULL for none), or else when the last
// of them ends. A second request for an object already waiting does nothing.
// `object` must not be NULL.
void DestroyWhenReturned(void* object, const void* lent, void (*destroy)(void*));

}  // namespace binding
