// Asks the kernel over one rtnetlink socket for its route to a destination
// and for the state of the interface that route leaves by.
#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/reachability/RouteDecision.h"

namespace platform {

namespace {

// One request and its one answer: a message of the wanted type, or the
// kernel's error code.
struct Answer {
    int error = 0;  // 0, or the errno that the kernel answered with
    alignas(nlmsghdr) char message[16384];
};

class NetlinkSocket {
public:
    NetlinkSocket() : m_fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~NetlinkSocket() {
        if (m_fd >= 0) close(m_fd);
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;

    // Sends `request` (a whole netlink message) and waits for the kernel's
    // answer to it. False when the conversation itself fails.
    bool ask(nlmsghdr* request, uint16_t answerType, Answer* answer) {
        if (m_fd < 0) return false;
        request->nlmsg_flags = NLM_F_REQUEST;
        request->nlmsg_seq = ++m_sequence;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (sendto(m_fd, request, request->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
            return false;
        for (;;) {
            sockaddr_nl from{};
            socklen_t fromLength = sizeof from;
            ssize_t received = recvfrom(m_fd, answer->message, sizeof answer->message, MSG_TRUNC,
                                        reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (received < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (size_t(received) > sizeof answer->message) return false;  // cut short
            size_t left = size_t(received);
            for (auto* reply = reinterpret_cast<const nlmsghdr*>(answer->message); NLMSG_OK(reply, left);
                 reply = NLMSG_NEXT(reply, left)) {
                if (from.nl_pid != 0 || reply->nlmsg_seq != m_sequence) continue;
                if (reply->nlmsg_type == NLMSG_ERROR) {
                    if (reply->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return false;
                    answer->error = -static_cast<const nlmsgerr*>(NLMSG_DATA(reply))->error;
                    return true;
                }
                if (reply->nlmsg_type != answerType) continue;
                std::memmove(answer->message, reply, reply->nlmsg_len);
                answer->error = 0;
                return true;
            }
        }
    }

private:
    int m_fd;
    uint32_t m_sequence = 0;
};

void addAttribute(nlmsghdr* header, uint16_t type, const void* data, size_t size) {
    auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(header) + NLMSG_ALIGN(header->nlmsg_len));
    attribute->rta_type = type;
    attribute->rta_len = uint16_t(RTA_LENGTH(size));
    std::memcpy(RTA_DATA(attribute), data, size);
    header->nlmsg_len = NLMSG_ALIGN(header->nlmsg_len) + RTA_ALIGN(attribute->rta_len);
}

// The output interface of a route answer, or 0.
int outputInterface(const nlmsghdr* reply, uint8_t* type) {
    if (reply->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return 0;
    const auto* info = static_cast<const rtmsg*>(NLMSG_DATA(reply));
    *type = info->rtm_type;
    int length = int(RTM_PAYLOAD(reply));
    for (const rtattr* attribute = RTM_RTA(info); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) >= sizeof(int)) {
            int interface;
            std::memcpy(&interface, RTA_DATA(attribute), sizeof interface);
            return interface;
        }
    }
    return 0;
}

}  // namespace

bool AskKernelForRoute(uint32_t destination, RouteDecision* decision) {
    *decision = RouteDecision{};
    NetlinkSocket socket;
    Answer answer;

    struct {
        nlmsghdr header;
        rtmsg route;
        char attributes[64];
    } routeRequest{};
    routeRequest.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    routeRequest.header.nlmsg_type = RTM_GETROUTE;
    routeRequest.route.rtm_family = AF_INET;
    routeRequest.route.rtm_dst_len = 32;
    uint32_t networkOrder = htonl(destination);
    addAttribute(&routeRequest.header, RTA_DST, &networkOrder, sizeof networkOrder);
    if (!socket.ask(&routeRequest.header, RTM_NEWROUTE, &answer)) return false;
    // Any refusal of the lookup itself (no route, unreachable, prohibit,
    // blackhole) is the kernel's answer: no way there.
    if (answer.error != 0) return true;
    int interface = outputInterface(reinterpret_cast<const nlmsghdr*>(answer.message), &decision->type);
    decision->routed = true;
    if (interface == 0) return true;

    struct {
        nlmsghdr header;
        ifinfomsg link;
    } linkRequest{};
    linkRequest.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
    linkRequest.header.nlmsg_type = RTM_GETLINK;
    linkRequest.link.ifi_family = AF_UNSPEC;
    linkRequest.link.ifi_index = interface;
    if (!socket.ask(&linkRequest.header, RTM_NEWLINK, &answer)) return false;
    if (answer.error != 0) return true;  // the interface went meanwhile
    const auto* reply = reinterpret_cast<const nlmsghdr*>(answer.message);
    if (reply->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return false;
    unsigned flags = static_cast<const ifinfomsg*>(NLMSG_DATA(reply))->ifi_flags;
    decision->linkUsable = (flags & IFF_UP) && (flags & IFF_RUNNING);
    decision->loopback = flags & IFF_LOOPBACK;
    return true;
}

}  // namespace platform
