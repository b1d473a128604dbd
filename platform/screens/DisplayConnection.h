// A connection to the X display that DISPLAY names, every wait on which is
// bounded: a server that is stopped, wedged or gone cannot hold the caller.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

struct xcb_connection_t;

namespace platform {

// Shuts a socket down when a deadline passes, which ends any wait on it
// with a connection error. It keeps a descriptor of its own for the socket,
// so it never touches one that its owner closed.
class SocketDeadline {
public:
    SocketDeadline(int fd, std::chrono::milliseconds first);
    ~SocketDeadline();
    SocketDeadline(const SocketDeadline&) = delete;
    SocketDeadline& operator=(const SocketDeadline&) = delete;

    // The next wait may last up to `length` from now.
    void restart(std::chrono::milliseconds length);

private:
    void watch();

    int fd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::steady_clock::time_point deadline_;
    bool done_ = false;
    std::thread watcher_;
};

class DisplayConnection {
public:
    // How long one step (connecting, the set-up, each reply) may take.
    static constexpr std::chrono::milliseconds kStepTimeout{2000};

    // Connects and completes the set-up; `connection()` is null when there is
    // no display, it cannot be reached, refuses us or does not answer in time.
    DisplayConnection();
    ~DisplayConnection();
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;

    xcb_connection_t* connection() const { return connection_; }
    // Call before each wait for a reply.
    void startStep() { deadline_->restart(kStepTimeout); }
    // False once the connection failed or broke.
    bool healthy() const;

private:
    xcb_connection_t* connection_ = nullptr;
    std::unique_ptr<SocketDeadline> deadline_;
};

}  // namespace platform
