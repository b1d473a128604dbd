#include "bridge/BorrowedPointers.h"

#include <unistd.h>

#include <cassert>
#include <new>
#include <vector>

#include "bridge/InterpreterRecord.h"
#include "bridge/LockHolder.h"

namespace binding {

// Shared by modules that each carry their own copy of this file: every call
// goes through the virtual table of the module that made the record.
class BorrowRecord {
public:
    virtual ~BorrowRecord() = default;
    virtual bool Take(const void* pointer, PyThreadState* owner) = 0;
    virtual void Release(const void* pointer, PyThreadState* owner) = 0;
    virtual void DestroyWhenReturned(void* object, const void* lent, void (*destroy)(void*)) = 0;
};

namespace {

const char kRecordName[] = "qvx.bridge.borrowed_pointers";

// Few calls are in flight at once: short lists, searched from the end.
class Loans final : public BorrowRecord {
public:
    bool Take(const void* pointer, PyThreadState* owner) override {
        try {
            loans_.push_back(Loan{pointer, owner, owner->thread_id});
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    void Release(const void* pointer, PyThreadState* owner) override {
        for (auto loan = loans_.rbegin(); loan != loans_.rend(); ++loan) {
            if (loan->pointer == pointer && loan->owner == owner) {
                *loan = loans_.back();
                loans_.pop_back();
                break;
            }
        }
        if (!waiting_.empty()) destroyReturned();
    }

    void DestroyWhenReturned(void* object, const void* lent, void (*destroy)(void*)) override {
        assert(object != nullptr);
        forgetVanishedThreads();
        for (const Waiting& waiting : waiting_)
            if (waiting.object == object) return;
        if (!borrowed(object) && !(lent && borrowed(lent))) {
            destroy(object);
            return;
        }
        // Without room to wait, the object stays alive: never freed under a call.
        try {
            waiting_.push_back(Waiting{object, lent, destroy});
        } catch (const std::bad_alloc&) {
        }
    }

private:
    struct Loan {
        const void* pointer;
        PyThreadState* owner;
        unsigned long thread;
    };
    struct Waiting {
        void* object;
        const void* lent;
        void (*destroy)(void*);
    };

    bool borrowed(const void* pointer) const {
        for (auto loan = loans_.rbegin(); loan != loans_.rend(); ++loan)
            if (loan->pointer == pointer) return true;
        return false;
    }

    // One at a time, each taken off the list first: a destructor may run
    // Python code that calls in here again.
    void destroyReturned() {
        forgetVanishedThreads();
        for (size_t i = 0; i < waiting_.size();) {
            Waiting waiting = waiting_[i];
            if (borrowed(waiting.object) || (waiting.lent && borrowed(waiting.lent))) {
                ++i;
                continue;
            }
            waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(i));
            waiting.destroy(waiting.object);
            i = 0;
        }
    }

    // In a forked child only the forking thread goes on: the calls of the
    // parent's other threads never return here, so their borrows end now.
    // Objects that the parent deleted while those calls ran are the
    // parent's: the child never destroys them.
    void forgetVanishedThreads() {
        pid_t now = getpid();
        if (now == process_) return;
        process_ = now;
        std::vector<Loan> kept;
        for (const Loan& loan : loans_)
            if (threadGoesOn(loan)) kept.push_back(loan);
        loans_.swap(kept);
        std::vector<Waiting> stillWaiting;
        for (const Waiting& waiting : waiting_)
            if (borrowed(waiting.object) || (waiting.lent && borrowed(waiting.lent))) stillWaiting.push_back(waiting);
        waiting_.swap(stillWaiting);
    }

    // The loan's thread state is still one of this interpreter's, on the same
    // thread; the states of threads that a fork left behind are deleted.
    static bool threadGoesOn(const Loan& loan) {
        for (PyThreadState* state = PyInterpreterState_ThreadHead(PyInterpreterState_Get()); state != nullptr;
             state = PyThreadState_Next(state))
            if (state == loan.owner) return state->thread_id == loan.thread;
        return false;
    }

    std::vector<Loan> loans_;
    std::vector<Waiting> waiting_;
    pid_t process_ = getpid();
};

// When the interpreter goes, a call still borrowing belongs to a thread that
// never takes the lock again: what it borrowed stays alive.
BorrowRecord* findRecord(bool make) { return FindInterpreterRecord<BorrowRecord, Loans>(kRecordName, make); }

}  // namespace

bool Borrow::Take(const void* pointer) {
    assert(record_ == nullptr && "one borrow per argument");
    if (pointer == nullptr) return true;
    PyThreadState* owner = LockHolderOnThisThread();
    assert(owner != nullptr && "borrows are taken with the interpreter lock held");
    if (owner == nullptr) return true;
    BorrowRecord* record = findRecord(true);
    if (record == nullptr || !record->Take(pointer, owner)) {
        if (!PyErr_Occurred()) PyErr_NoMemory();
        return false;
    }
    record_ = record;
    pointer_ = pointer;
    owner_ = owner;
    return true;
}

Borrow::~Borrow() {
    if (record_ != nullptr && LockHolderOnThisThread() == owner_) record_->Release(pointer_, owner_);
}

void DestroyWhenReturned(void* object, const void* lent, void (*destroy)(void*)) {
    assert(object != nullptr);
    assert(LockHolderOnThisThread() != nullptr && "deletes run with the interpreter lock held");
    BorrowRecord* record = findRecord(false);
    if (record == nullptr) {
        destroy(object);
        return;
    }
    record->DestroyWhenReturned(object, lent, destroy);
}

}  // namespace binding
