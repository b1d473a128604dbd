// What the system log writes to standard error when a batch of lines is
// larger than one write, when threads log at once, and when no log daemon
// listens on /dev/log.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/systemlog/SystemLog.h"

namespace {

// A scratch file that stands in for standard error while `action` runs.
class StderrCapture {
public:
    StderrCapture() {
        char path[] = "/tmp/qvx-systemlog-XXXXXX";
        fd_ = mkstemp(path);
        EXPECT_GE(fd_, 0) << path;
        unlink(path);
    }
    ~StderrCapture() {
        if (fd_ >= 0) close(fd_);
    }

    // Points standard error at the file; in a child process nothing needs
    // putting back.
    void redirect() const { dup2(fd_, STDERR_FILENO); }

    void run(const std::function<void()>& action) const {
        std::fflush(stderr);
        int saved = dup(STDERR_FILENO);
        redirect();
        action();
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
    }

    std::vector<std::string> lines() const {
        std::string text;
        char buffer[65536];
        ssize_t got;
        for (off_t at = 0; (got = pread(fd_, buffer, sizeof buffer, at)) > 0; at += got) text.append(buffer, got);
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        if (start < text.size()) lines.push_back(text.substr(start) + "<no newline>");
        return lines;
    }

private:
    int fd_ = -1;
};

// A line as the log writes it: "date time.millis program[pid:tid] message".
struct Line {
    bool wellFormed = false;
    std::string stamp;
    long process = 0;
    long thread = 0;
    std::string message;
};

Line parse(const std::string& text) {
    Line line;
    // "YYYY-MM-DD HH:MM:SS.mmm", digits but for the separators.
    const std::string shape = "dddd-dd-dd dd:dd:dd.ddd";
    const std::string program = std::string(" ") + program_invocation_short_name + "[";
    if (text.size() < shape.size() + program.size()) return line;
    for (size_t i = 0; i < shape.size(); ++i) {
        bool digit = std::isdigit(static_cast<unsigned char>(text[i]));
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return line;
    }
    if (text.compare(shape.size(), program.size(), program) != 0) return line;
    size_t ids = shape.size() + program.size();
    size_t end = text.find("] ", ids);
    if (end == std::string::npos) return line;
    const std::string idText = text.substr(ids, end - ids);
    int used = 0;
    if (idText.empty() || !std::isdigit(static_cast<unsigned char>(idText[0])) ||
        std::sscanf(idText.c_str(), "%ld:%ld%n", &line.process, &line.thread, &used) != 2 ||
        size_t(used) != idText.size())
        return line;
    line.wellFormed = true;
    line.stamp = text.substr(0, shape.size());
    line.message = text.substr(end + 2);
    return line;
}

std::vector<Line> parseAll(const std::vector<std::string>& lines) {
    std::vector<Line> parsed;
    for (const std::string& text : lines) {
        parsed.push_back(parse(text));
        EXPECT_TRUE(parsed.back().wellFormed) << text.substr(0, 200);
    }
    return parsed;
}

// Checks that `lines` are "first", `count` times `message`, then "last", in
// that order, from one process, with times that never go back.
void expectBatch(const std::vector<std::string>& lines, const std::string& message, size_t count) {
    ASSERT_EQ(lines.size(), count + 2);
    std::vector<Line> parsed = parseAll(lines);
    EXPECT_EQ(parsed.front().message, "first");
    EXPECT_EQ(parsed.back().message, "last");
    for (size_t i = 1; i <= count; ++i) ASSERT_EQ(parsed[i].message, message) << "line " << i;
    for (size_t i = 1; i < parsed.size(); ++i) {
        EXPECT_LE(parsed[i - 1].stamp, parsed[i].stamp) << "line " << i;
        EXPECT_EQ(parsed[i].process, parsed[0].process) << "line " << i;
    }
}

struct BatchCase {
    size_t length;  // of the message
    size_t count;   // lines in the batch
};

constexpr size_t kOneWrite = 64 * 1024;
constexpr int kNoNamespace = 77;

TEST(SystemLogBatch, EveryLineArrivesWholeAndInOrder) {
    const BatchCase cases[] = {
        {10, 1},                 // a single line
        {200, 2},                // a small batch in one write
        {200, 1000},             // many writes of whole lines
        {kOneWrite / 3, 5},      // two lines a write, and one left over
        {kOneWrite + 1000, 3},   // each line longer than a write
        {3 * kOneWrite, 1},      // one line longer than a write
    };
    for (const BatchCase& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length) + ", count " + std::to_string(c.count));
        std::string message;
        for (size_t i = 0; i < c.length; ++i) message.push_back(static_cast<char>('a' + i % 26));
        StderrCapture capture;
        capture.run([&] {
            platform::SystemLog("first");
            platform::SystemLogRepeated(message, c.count);
            platform::SystemLog("last");
        });
        expectBatch(capture.lines(), message, c.count);
    }
}

TEST(SystemLogBatch, ATrailingNewlineIsNotDoubled) {
    StderrCapture capture;
    capture.run([] {
        platform::SystemLog("first");
        platform::SystemLogRepeated("ends in a newline\n", 3);
        platform::SystemLog("last\n");
    });
    expectBatch(capture.lines(), "ends in a newline", 3);
}

TEST(SystemLogBatch, LinesOfThreadsLoggingAtOnceDoNotInterleave) {
    constexpr int kThreads = 4;
    constexpr size_t kCount = 300;  // of 1000-byte lines: several writes each
    StderrCapture capture;
    capture.run([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            std::string message(1000, static_cast<char>('A' + t));
            threads.emplace_back([message] { platform::SystemLogRepeated(message, kCount); });
        }
        for (std::thread& thread : threads) thread.join();
    });
    std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), kThreads * kCount);
    size_t seen[kThreads] = {};
    std::vector<long> writer(kThreads, 0);
    for (const Line& line : parseAll(lines)) {
        ASSERT_EQ(line.message.size(), 1000u);
        int t = line.message[0] - 'A';
        ASSERT_TRUE(t >= 0 && t < kThreads) << line.message.substr(0, 20);
        ASSERT_EQ(line.message, std::string(1000, line.message[0]));
        // Each message comes from one thread only.
        if (!writer[t]) writer[t] = line.thread;
        EXPECT_EQ(line.thread, writer[t]);
        ++seen[t];
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], kCount) << static_cast<char>('A' + t);
}

// Runs `action` in a child process whose /dev is an empty folder of its own,
// so that nothing listens at /dev/log; the child's standard error goes to
// `capture`. Answers false when the machine cannot give the child a mount
// namespace. A child that never returns is ended by the test's time limit.
bool runWithoutLogDaemon(const StderrCapture& capture, const std::function<void()>& action) {
    pid_t child = fork();
    if (child == 0) {
        bool isolated = unshare(CLONE_NEWNS) == 0 || unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0;
        // Private first, so that the mount below stays in this namespace.
        if (!isolated || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", "/dev", "tmpfs", 0, nullptr) != 0 || access("/dev/log", F_OK) == 0)
            _exit(kNoNamespace);
        capture.redirect();
        action();
        std::fflush(stderr);
        _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace) return false;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return true;
}

TEST(SystemLogWithoutDaemon, NeitherBlocksNorLosesTheStandardErrorLines) {
    const std::string message(500, 'm');
    constexpr size_t kCount = 400;  // beyond one write
    StderrCapture capture;
    bool ran = runWithoutLogDaemon(capture, [&] {
        platform::SystemLog("first");
        platform::SystemLogRepeated(message, kCount);
        platform::SystemLog("last");
    });
    if (!ran) GTEST_SKIP() << "needs root (CAP_SYS_ADMIN) or user namespaces to make a mount namespace";
    expectBatch(capture.lines(), message, kCount);
}

}  // namespace
