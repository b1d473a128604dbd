// Asks the kernel over one rtnetlink socket for the route it matches for a
// destination, for the nexthop objects that route uses, and for the state of
// the interfaces its hops leave by.
#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/nexthop.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cassert>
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

    const nlmsghdr* reply() const { return reinterpret_cast<const nlmsghdr*>(message); }
};

class NetlinkSocket {
public:
    NetlinkSocket() : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~NetlinkSocket() {
        if (fd_ >= 0) close(fd_);
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;

    // Sends `request` (a whole netlink message) and waits for the kernel's
    // answer to it. False when the conversation itself fails.
    bool ask(nlmsghdr* request, uint16_t answerType, Answer* answer) {
        if (fd_ < 0) return false;
        request->nlmsg_flags = NLM_F_REQUEST;
        request->nlmsg_seq = ++sequence_;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (sendto(fd_, request, request->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
            return false;
        for (;;) {
            sockaddr_nl from{};
            socklen_t fromLength = sizeof from;
            ssize_t received = recvfrom(fd_, answer->message, sizeof answer->message, MSG_TRUNC,
                                        reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (received < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (size_t(received) > sizeof answer->message) return false;  // cut short
            size_t left = size_t(received);
            for (auto* reply = reinterpret_cast<const nlmsghdr*>(answer->message); NLMSG_OK(reply, left);
                 reply = NLMSG_NEXT(reply, left)) {
                if (from.nl_pid != 0 || reply->nlmsg_seq != sequence_) continue;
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
    int fd_;
    uint32_t sequence_ = 0;
};

void addAttribute(nlmsghdr* header, uint16_t type, const void* data, size_t size) {
    auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(header) + NLMSG_ALIGN(header->nlmsg_len));
    attribute->rta_type = type;
    attribute->rta_len = uint16_t(RTA_LENGTH(size));
    std::memcpy(RTA_DATA(attribute), data, size);
    header->nlmsg_len = NLMSG_ALIGN(header->nlmsg_len) + RTA_ALIGN(attribute->rta_len);
}

uint32_t attributeWord(const rtattr* attribute) {
    uint32_t word = 0;
    if (RTA_PAYLOAD(attribute) >= sizeof word) std::memcpy(&word, RTA_DATA(attribute), sizeof word);
    return word;
}

// Where the hops of a route leave: its interfaces, or the nexthop object it
// uses instead.
struct HopsNamed {
    std::vector<int> interfaces;
    uint32_t nexthopObject = 0;
};

void readRoute(const nlmsghdr* reply, MatchedRoute* route, HopsNamed* hops) {
    const auto* info = static_cast<const rtmsg*>(NLMSG_DATA(reply));
    route->type = info->rtm_type;
    // The kernel makes this route itself for the prefix of an address it is
    // given: of link scope in IPv4; IPv6 gives its routes no scope.
    route->ownNetwork = info->rtm_protocol == RTPROT_KERNEL &&
                        (info->rtm_family == AF_INET6 || info->rtm_scope == RT_SCOPE_LINK);
    int length = int(RTM_PAYLOAD(reply));
    for (const rtattr* attribute = RTM_RTA(info); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == RTA_OIF) {
            hops->interfaces.push_back(int(attributeWord(attribute)));
        } else if (attribute->rta_type == RTA_NH_ID) {
            hops->nexthopObject = attributeWord(attribute);
        } else if (attribute->rta_type == RTA_MULTIPATH) {
            int left = int(RTA_PAYLOAD(attribute));
            for (const auto* hop = static_cast<const rtnexthop*>(RTA_DATA(attribute));
                 left >= int(sizeof(rtnexthop)) && hop->rtnh_len >= sizeof(rtnexthop) && hop->rtnh_len <= left;
                 left -= int(RTNH_ALIGN(hop->rtnh_len)), hop = RTNH_NEXT(hop))
                hops->interfaces.push_back(hop->rtnh_ifindex);
        }
    }
}

// The interfaces of a nexthop object: its own, or those of its group's
// members (which are never groups themselves). False when the kernel cannot
// be asked; a nexthop that went meanwhile has none.
bool nexthopInterfaces(NetlinkSocket& socket, uint32_t id, bool member, std::vector<int>* interfaces) {
    struct {
        nlmsghdr header;
        nhmsg nexthop;
        char attributes[16];
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(nhmsg));
    request.header.nlmsg_type = RTM_GETNEXTHOP;
    request.nexthop.nh_family = AF_UNSPEC;
    addAttribute(&request.header, NHA_ID, &id, sizeof id);
    Answer answer;
    if (!socket.ask(&request.header, RTM_NEWNEXTHOP, &answer)) return false;
    if (answer.error != 0 || answer.reply()->nlmsg_len < NLMSG_LENGTH(sizeof(nhmsg))) return true;
    const auto* reply = answer.reply();
    std::vector<uint32_t> members;
    int length = int(reply->nlmsg_len - NLMSG_LENGTH(sizeof(nhmsg)));
    for (auto* attribute = reinterpret_cast<const rtattr*>(static_cast<const char*>(NLMSG_DATA(reply)) +
                                                           NLMSG_ALIGN(sizeof(nhmsg)));
         RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == NHA_OIF) {
            interfaces->push_back(int(attributeWord(attribute)));
        } else if (attribute->rta_type == NHA_GROUP && !member) {
            const auto* entries = static_cast<const nexthop_grp*>(RTA_DATA(attribute));
            for (size_t i = 0; i < RTA_PAYLOAD(attribute) / sizeof(nexthop_grp); ++i) members.push_back(entries[i].id);
        }
    }
    for (uint32_t memberId : members)
        if (!nexthopInterfaces(socket, memberId, true, interfaces)) return false;
    return true;
}

// How the interface of one hop stands. False when the kernel cannot be
// asked; an interface that went meanwhile is no usable link.
bool readHop(NetlinkSocket& socket, int interface, RouteHop* hop) {
    struct {
        nlmsghdr header;
        ifinfomsg link;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
    request.header.nlmsg_type = RTM_GETLINK;
    request.link.ifi_family = AF_UNSPEC;
    request.link.ifi_index = interface;
    Answer answer;
    if (!socket.ask(&request.header, RTM_NEWLINK, &answer)) return false;
    if (answer.error != 0) return true;
    if (answer.reply()->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return false;
    unsigned flags = static_cast<const ifinfomsg*>(NLMSG_DATA(answer.reply()))->ifi_flags;
    hop->linkUsable = (flags & IFF_UP) && (flags & IFF_RUNNING);
    hop->loopback = flags & IFF_LOOPBACK;
    return true;
}

// `destination` is the address in network byte order, 4 bytes for AF_INET,
// 16 for AF_INET6.
bool askForRoute(unsigned char family, const void* destination, size_t size, MatchedRoute* route) {
    assert((family == AF_INET && size == 4) || (family == AF_INET6 && size == 16));
    *route = MatchedRoute{};
    NetlinkSocket socket;
    HopsNamed hops;
    {
        struct {
            nlmsghdr header;
            rtmsg route;
            char attributes[64];
        } request{};
        request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
        request.header.nlmsg_type = RTM_GETROUTE;
        request.route.rtm_family = family;
        request.route.rtm_dst_len = uint8_t(size * 8);
        // The route itself, with all its hops, rather than the one hop that
        // the kernel's hash picks for this one destination.
        request.route.rtm_flags = RTM_F_FIB_MATCH;
        addAttribute(&request.header, RTA_DST, destination, size);
        Answer answer;
        if (!socket.ask(&request.header, RTM_NEWROUTE, &answer)) return false;
        // Any refusal of the lookup itself (no route, unreachable, prohibit,
        // blackhole) is the kernel's answer: no way there.
        if (answer.error != 0) return true;
        if (answer.reply()->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return false;
        readRoute(answer.reply(), route, &hops);
    }
    route->routed = true;
    // Without the compatibility mode a route through a nexthop object names
    // only the object.
    if (hops.interfaces.empty() && hops.nexthopObject != 0 &&
        !nexthopInterfaces(socket, hops.nexthopObject, false, &hops.interfaces))
        return false;
    for (int interface : hops.interfaces) {
        RouteHop hop;
        if (interface != 0 && !readHop(socket, interface, &hop)) return false;
        route->hops.push_back(hop);
    }
    return true;
}

}  // namespace

bool AskKernelForRoute(uint32_t destination, MatchedRoute* route) {
    uint32_t networkOrder = htonl(destination);
    return askForRoute(AF_INET, &networkOrder, sizeof networkOrder, route);
}

bool AskKernelForRoute(const in6_addr& destination, MatchedRoute* route) {
    return askForRoute(AF_INET6, &destination, sizeof destination, route);
}

}  // namespace platform
