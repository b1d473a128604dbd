/*
 * Connects to the X server that DISPLAY names without letting a silent peer block the caller for
 * ever. The constructor parses the name, connects a local or TCP socket, looks up the cookie for
 * that peer and hands the socket to xcb. Lookup and connecting share one deadline; the set-up
 * exchange inside xcb, which takes no time limit, is bounded by SocketDeadline, whose thread shuts
 * the socket down when time runs out. A failure at any stage leaves the object without a
 * connection, which healthy() reports.
 */
#include "platform/screens/DisplayConnection.h"

#include <X11/X.h>
#include <X11/Xauth.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace platform {

// Works on a duplicate descriptor, so the watcher still refers to this socket even if the original
// is closed and its number is reused.
SocketDeadline::SocketDeadline(int fd, std::chrono::milliseconds first)
    : fd_(fcntl(fd, F_DUPFD_CLOEXEC, 0)), deadline_(std::chrono::steady_clock::now() + first) {
    watcher_ = std::thread(&SocketDeadline::watch, this);
}

SocketDeadline::~SocketDeadline() {
    {
        // Set under the lock, so the change cannot fall between the watcher's test of `done_` and
        // its wait, where the notification would be lost.
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    changed_.notify_one();
    // Joined before the close, because the watcher may still be using `fd_`.
    watcher_.join();
    if (fd_ >= 0) close(fd_);
}

// Moves the deadline to `length` from now and wakes the watcher to wait for the new time. Once the
// deadline has expired the watcher has returned, and a restart changes nothing.
void SocketDeadline::restart(std::chrono::milliseconds length) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        deadline_ = std::chrono::steady_clock::now() + length;
    }
    changed_.notify_one();
}

void SocketDeadline::watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_) {
        if (std::chrono::steady_clock::now() >= deadline_) {
            // Shutdown acts on the socket itself, not on this descriptor alone, so a read or poll
            // blocked on the original descriptor wakes up too.
            if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
            return;
        }
        // Wakes at the deadline, on a restart, at destruction or spuriously; the loop tests the
        // state again in each case.
        changed_.wait_until(lock, deadline_);
    }
}

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Where DISPLAY points: [protocol/][host]:number[.screen].
struct DisplayAddress {
    std::string protocol;
    std::string host;
    int number = 0;
};

// xcb checks the syntax and supplies the number; its host is dropped because the text is split
// again here to keep the protocol. "inet/box:10.0" gives protocol "inet", host "box" and number
// 10.
bool parseDisplay(const char* name, DisplayAddress* address) {
    char* host = nullptr;
    int screen = 0;
    if (name == nullptr || !xcb_parse_display(name, &host, &address->number, &screen)) return false;
    std::free(host);
    std::string text = name;
    // The last colon is the one before the number, so colons within an IPv6 host stay in `where`.
    std::string where = text.substr(0, text.rfind(':'));
    size_t slash = where.find('/');
    if (slash != std::string::npos) {
        address->protocol = where.substr(0, slash);
        where = where.substr(slash + 1);
    }
    if (where.size() > 2 && where.front() == '[' && where.back() == ']') where = where.substr(1, where.size() - 2);
    address->host = where;
    return true;
}

bool isLocal(const DisplayAddress& address) {
    return address.protocol == "unix" || address.host.empty() || address.host == "unix";
}

// Connects a non-blocking socket, waiting for the connection until `deadline`.
int connectBy(int family, const sockaddr* to, socklen_t length, steady_clock::time_point deadline) {
    int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, to, length) == 0) return fd;
    if (errno == EINPROGRESS || errno == EAGAIN) {
        pollfd waiting{fd, POLLOUT, 0};
        // Can be zero or negative when earlier steps used up the time. The test below then skips
        // poll, which would take a negative timeout as no limit.
        int left = int(std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now()).count());
        int error = 0;
        socklen_t errorLength = sizeof error;
        // Writable means only that the attempt has ended; SO_ERROR tells whether it succeeded.
        if (left > 0 && poll(&waiting, 1, left) == 1 &&
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errorLength) == 0 && error == 0)
            return fd;
    }
    close(fd);
    return -1;
}

int connectLocal(int number, steady_clock::time_point deadline) {
    // The abstract socket first, then the file, as X servers offer both.
    std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The extra byte is the leading zero of the abstract name, or the terminating zero of the file
    // path.
    if (path.size() + 1 >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path + 1, path.data(), path.size());
    // Every byte counted in the length belongs to an abstract name, so passing the whole structure
    // would name another socket. For display 0 the path has 17 bytes and the length is 2 + 1 + 17
    // = 20.
    socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    int fd = connectBy(AF_UNIX, reinterpret_cast<sockaddr*>(&address), length, deadline);
    if (fd >= 0) return fd;
    // The abstract form placed the path one byte further on, so its remains are cleared first.
    std::memset(address.sun_path, 0, sizeof address.sun_path);
    std::memcpy(address.sun_path, path.data(), path.size());
    return connectBy(AF_UNIX, reinterpret_cast<sockaddr*>(&address), sizeof address, deadline);
}

// The addresses of one name, shared by the lookup's thread and its caller;
// whichever lets go last frees them.
struct NameLookup {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int status = EAI_SYSTEM;
    addrinfo* found = nullptr;
    ~NameLookup() {
        if (found) freeaddrinfo(found);
    }
};

// getaddrinfo, waited for until `deadline` only: the resolver retries a name
// server that takes queries and never answers for as long as resolv.conf
// says, and has no bound a caller can set. The lookup runs on a thread of
// its own, which finishes by itself when nobody waits for it any more.
std::shared_ptr<NameLookup> resolve(const std::string& host, const std::string& port, const addrinfo& hints,
                                    steady_clock::time_point deadline) {
    auto lookup = std::make_shared<NameLookup>();
    try {
        // Everything is captured by value, since the caller may have returned before getaddrinfo
        // does.
        std::thread([lookup, host, port, hints] {
            addrinfo* found = nullptr;
            int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
            // Taken only to publish the result. Held during getaddrinfo, it would keep the caller
            // from returning at its deadline, as the wait must regain the mutex first.
            std::lock_guard<std::mutex> lock(lookup->mutex);
            lookup->status = status;
            lookup->found = found;
            lookup->done = true;
            lookup->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    std::unique_lock<std::mutex> lock(lookup->mutex);
    // The predicate also covers a lookup that finished before the wait began.
    if (!lookup->finished.wait_until(lock, deadline, [&] { return lookup->done; }) || lookup->status != 0)
        return nullptr;
    return lookup;
}

int connectTcp(const DisplayAddress& display, steady_clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_family = display.protocol == "inet" ? AF_INET : display.protocol == "inet6" ? AF_INET6 : AF_UNSPEC;
    // Display n listens on TCP port 6000 + n, so display 10 is port 6010. Holding `lookup` keeps
    // the address list alive through the loop below.
    std::shared_ptr<NameLookup> lookup = resolve(display.host, std::to_string(6000 + display.number), hints, deadline);
    if (!lookup) return -1;
    int fd = -1;
    // All candidates share the deadline, so one that does not answer can use up the time of those
    // after it.
    for (addrinfo* candidate = lookup->found; candidate && fd < 0; candidate = candidate->ai_next)
        fd = connectBy(candidate->ai_family, candidate->ai_addr, candidate->ai_addrlen, deadline);
    return fd;
}

// The server's cookie from the user's authority file, found as X clients
// find it: by the address family and address of the connection, and the
// display number.
struct Authority {
    Xauth* entry = nullptr;
    ~Authority() {
        if (entry) XauDisposeAuth(entry);
    }
};

// Starts from the local family with this machine's host name, which stands for Unix sockets and
// loopback peers; other IP peers replace it with their address. When nothing is found the entry
// stays null.
void findAuthority(int fd, int number, Authority* authority) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return;
    char hostname[256] = {};
    // The last byte is held back so that a truncated name still ends in zero.
    gethostname(hostname, sizeof hostname - 1);
    unsigned short family = FamilyLocal;
    const char* address = hostname;
    unsigned short addressLength = (unsigned short)std::strlen(hostname);
    // Declared outside the branches because `address` may point to it until the lookup below.
    unsigned char ipv4[4];
    if (peer.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
        if ((ntohl(in->sin_addr.s_addr) >> 24) != 127) {
            std::memcpy(ipv4, &in->sin_addr, 4);
            family = FamilyInternet;
            address = reinterpret_cast<const char*>(ipv4);
            addressLength = 4;
        }
    } else if (peer.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        // An IPv4 peer on an IPv6 socket carries its address in the last four bytes, and is looked
        // up as IPv4.
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
            std::memcpy(ipv4, in6->sin6_addr.s6_addr + 12, 4);
            if (ipv4[0] != 127) {
                family = FamilyInternet;
                address = reinterpret_cast<const char*>(ipv4);
                addressLength = 4;
            }
        } else if (!IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) {
            family = FamilyInternet6;
            address = reinterpret_cast<const char*>(in6->sin6_addr.s6_addr);
            addressLength = 16;
        }
    }
    std::string display = std::to_string(number);
    char cookieName[] = "MIT-MAGIC-COOKIE-1";
    char* names[] = {cookieName};
    int nameLengths[] = {int(sizeof cookieName - 1)};
    authority->entry = XauGetBestAuthByAddr(family, addressLength, address, (unsigned short)display.size(),
                                            display.c_str(), 1, names, nameLengths);
}

}  // namespace

DisplayConnection::DisplayConnection() {
    DisplayAddress display;
    if (!parseDisplay(std::getenv("DISPLAY"), &display)) return;
    steady_clock::time_point deadline = steady_clock::now() + kStepTimeout;
    int fd = isLocal(display) ? connectLocal(display.number, deadline) : connectTcp(display, deadline);
    if (fd < 0) return;

    Authority authority;
    findAuthority(fd, display.number, &authority);
    xcb_auth_info_t info{};
    if (authority.entry) {
        info.namelen = authority.entry->name_length;
        info.name = authority.entry->name;
        info.datalen = authority.entry->data_length;
        info.data = authority.entry->data;
    }
    // Must be running before xcb_connect_to_fd, which blocks while it exchanges the set-up with
    // the server. It has a fresh kStepTimeout and goes on running after the constructor returns.
    deadline_.reset(new SocketDeadline(fd, kStepTimeout));
    // From here the connection owns the socket and closes it, also when the
    // set-up fails.
    xcb_connection_t* connection = xcb_connect_to_fd(fd, authority.entry ? &info : nullptr);
    // xcb returns an object even on failure, which must still be disconnected to free it.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    connection_ = connection;
}

DisplayConnection::~DisplayConnection() {
    if (connection_) xcb_disconnect(connection_);
}

bool DisplayConnection::healthy() const { return connection_ && !xcb_connection_has_error(connection_); }

}  // namespace platform
