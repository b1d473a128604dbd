#include "bridge/BorrowedPointers.h"

#include <new>
#include <vector>

#include "bridge/PyCallback.h"

namespace binding {

// Shared by modules that each carry their own copy of this file: every call
// goes through the virtual table of the module that made the record.
class BorrowRecord {
public:
    virtual ~BorrowRecord() = default;
    virtual bool Take(const void* pointer) = 0;
    virtual void Release(const void* pointer) = 0;
    virtual void DestroyWhenReturned(const void* lent, void (*destroy)(void*), void* object) = 0;
};

namespace {

const char kRecordName[] = "qvx.bridge.borrowed_pointers";

// Few calls are in flight at once: a short list, searched from the end.
class Loans final : public BorrowRecord {
public:
    bool Take(const void* pointer) override {
        if (Loan* loan = find(pointer)) {
            ++loan->borrows;
            return true;
        }
        try {
            loans_.push_back(Loan{pointer, 1, nullptr, nullptr});
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    void Release(const void* pointer) override {
        Loan* loan = find(pointer);
        if (loan == nullptr || --loan->borrows > 0) return;
        Loan ended = *loan;
        *loan = loans_.back();
        loans_.pop_back();
        if (ended.destroy) ended.destroy(ended.object);
    }

    void DestroyWhenReturned(const void* lent, void (*destroy)(void*), void* object) override {
        Loan* loan = lent ? find(lent) : nullptr;
        if (loan == nullptr) {
            destroy(object);
            return;
        }
        loan->destroy = destroy;
        loan->object = object;
    }

private:
    struct Loan {
        const void* pointer;
        int borrows;
        void (*destroy)(void*);
        void* object;
    };

    Loan* find(const void* pointer) {
        for (auto loan = loans_.rbegin(); loan != loans_.rend(); ++loan)
            if (loan->pointer == pointer) return &*loan;
        return nullptr;
    }

    std::vector<Loan> loans_;
};

// When the interpreter goes, a call still borrowing belongs to a thread that
// never takes the lock again: what it borrowed stays alive.
void dropRecord(PyObject* capsule) {
    delete static_cast<BorrowRecord*>(PyCapsule_GetPointer(capsule, kRecordName));
}

// The interpreter's record; made when `make` says so and there is none yet.
BorrowRecord* findRecord(bool make) {
    PyObject* dictionary = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (dictionary == nullptr) return nullptr;
    if (PyObject* capsule = PyDict_GetItemString(dictionary, kRecordName))
        return static_cast<BorrowRecord*>(PyCapsule_GetPointer(capsule, kRecordName));
    if (!make) return nullptr;
    BorrowRecord* record = new (std::nothrow) Loans();
    PyObject* capsule = record ? PyCapsule_New(record, kRecordName, dropRecord) : nullptr;
    if (capsule == nullptr) {
        delete record;
        return nullptr;
    }
    int stored = PyDict_SetItemString(dictionary, kRecordName, capsule);
    Py_DECREF(capsule);
    return stored == 0 ? record : nullptr;
}

}  // namespace

bool Borrow::Take(const void* pointer) {
    if (pointer == nullptr) return true;
    BorrowRecord* record = findRecord(true);
    if (record == nullptr || !record->Take(pointer)) {
        if (!PyErr_Occurred()) PyErr_NoMemory();
        return false;
    }
    record_ = record;
    pointer_ = pointer;
    return true;
}

Borrow::~Borrow() {
    if (record_ != nullptr && IsCurrentThreadHoldPythonGIL()) record_->Release(pointer_);
}

void DestroyWhenReturned(const void* lent, void (*destroy)(void*), void* object) {
    BorrowRecord* record = findRecord(false);
    if (record == nullptr) {
        destroy(object);
        return;
    }
    record->DestroyWhenReturned(lent, destroy, object);
}

}  // namespace binding
