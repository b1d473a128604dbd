// A counting wake-up between threads. post() never blocks, so the audio
// device's thread may use it.
#pragma once

#include <semaphore.h>

#include <cerrno>

#include "platform/clock/MonotonicClock.h"

namespace platform {

class WakeSignal {
public:
    WakeSignal() { sem_init(&semaphore_, 0, 0); }
    ~WakeSignal() { sem_destroy(&semaphore_); }
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    void post() { sem_post(&semaphore_); }

    void wait() {
        while (sem_wait(&semaphore_) != 0 && errno == EINTR) {
        }
    }

    // False when `milliseconds` passed with no post. Measured on the
    // monotonic clock, so setting the wall clock neither cuts nor stretches it.
    bool waitFor(long milliseconds) {
        const timespec until = MonotonicTimespec(MonotonicNanoseconds() + int64_t(milliseconds) * 1000000);
        int result;
        while ((result = sem_clockwait(&semaphore_, CLOCK_MONOTONIC, &until)) != 0 && errno == EINTR) {
        }
        return result == 0;
    }

private:
    sem_t semaphore_;
};

}  // namespace platform
