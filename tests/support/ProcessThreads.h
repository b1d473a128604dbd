// The threads of this process as /proc shows them, and a wait on a condition
// that only a hang can make fail.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace testsupport {

// Far above anything a working program takes, sanitizer build on a loaded
// machine included: passing it means the thing waited for never comes.
constexpr auto kHangGuard = std::chrono::seconds(60);

template <typename Condition>
bool WaitUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The ids of this process's threads.
inline std::set<pid_t> ThreadIds() {
    std::set<pid_t> threads;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return threads;
    while (dirent* task = readdir(tasks))
        if (task->d_name[0] != '.') threads.insert(pid_t(std::atoi(task->d_name)));
    closedir(tasks);
    return threads;
}

// A thread's name, empty once it has gone.
inline std::string ThreadName(pid_t tid) {
    std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

}  // namespace testsupport
