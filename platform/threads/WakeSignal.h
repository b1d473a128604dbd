// A counting wake-up between threads. post() never blocks, so the audio
// device's thread may use it.
#pragma once

#include <semaphore.h>

#include <cerrno>
#include <ctime>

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

    // False when `milliseconds` passed with no post.
    bool waitFor(long milliseconds) {
        timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += milliseconds / 1000;
        until.tv_nsec += (milliseconds % 1000) * 1000000L;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000L;
        }
        int result;
        while ((result = sem_timedwait(&semaphore_, &until)) != 0 && errno == EINTR) {
        }
        return result == 0;
    }

private:
    sem_t semaphore_;
};

}  // namespace platform
