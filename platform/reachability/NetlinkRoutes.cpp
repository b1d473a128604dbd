// Reads routes and links from the kernel over an rtnetlink socket.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/reachability/RouteTable.h"

namespace platform {

namespace {

class NetlinkSocket {
public:
    NetlinkSocket() : m_fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~NetlinkSocket() {
        if (m_fd >= 0) close(m_fd);
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;

    // Sends one dump request and hands every answering message to `handle`.
    bool dump(uint16_t type, const void* request, size_t requestLength,
              const std::function<void(const nlmsghdr*)>& handle) {
        if (m_fd < 0) return false;
        std::vector<char> out(NLMSG_SPACE(requestLength), 0);
        auto* header = reinterpret_cast<nlmsghdr*>(out.data());
        header->nlmsg_len = NLMSG_LENGTH(requestLength);
        header->nlmsg_type = type;
        header->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        header->nlmsg_seq = ++m_sequence;
        std::memcpy(NLMSG_DATA(header), request, requestLength);

        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (sendto(m_fd, out.data(), header->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                   sizeof kernel) < 0)
            return false;

        std::vector<char> buffer(32768);
        for (;;) {
            iovec part{buffer.data(), buffer.size()};
            sockaddr_nl from{};
            msghdr message{};
            message.msg_name = &from;
            message.msg_namelen = sizeof from;
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            ssize_t received = recvmsg(m_fd, &message, 0);
            if (received < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (received == 0 || (message.msg_flags & MSG_TRUNC)) return false;
            size_t left = size_t(received);
            for (auto* reply = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(reply, left);
                 reply = NLMSG_NEXT(reply, left)) {
                if (from.nl_pid != 0 || reply->nlmsg_seq != m_sequence) continue;
                if (reply->nlmsg_type == NLMSG_DONE) return true;
                if (reply->nlmsg_type == NLMSG_ERROR) return false;
                handle(reply);
            }
        }
    }

private:
    int m_fd;
    uint32_t m_sequence = 0;
};

void readRoute(const nlmsghdr* reply, std::vector<IPv4Route>* routes) {
    if (reply->nlmsg_type != RTM_NEWROUTE || reply->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
    const auto* info = static_cast<const rtmsg*>(NLMSG_DATA(reply));
    if (info->rtm_family != AF_INET || info->rtm_type != RTN_UNICAST) return;
    if (info->rtm_dst_len > 32) return;

    uint32_t table = info->rtm_table;
    IPv4Route route;
    route.prefixLength = info->rtm_dst_len;
    bool dead = info->rtm_flags & (RTNH_F_DEAD | RTNH_F_LINKDOWN);
    int length = int(RTM_PAYLOAD(reply));
    for (const rtattr* attribute = RTM_RTA(info); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        const void* data = RTA_DATA(attribute);
        size_t size = RTA_PAYLOAD(attribute);
        switch (attribute->rta_type) {
        case RTA_TABLE:
            if (size >= sizeof(uint32_t)) std::memcpy(&table, data, sizeof(uint32_t));
            break;
        case RTA_DST:
            if (size >= 4) {
                const auto* bytes = static_cast<const unsigned char*>(data);
                route.destination = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 |
                                    uint32_t(bytes[2]) << 8 | bytes[3];
            }
            break;
        case RTA_OIF:
            if (size >= sizeof(int) && !dead) {
                int interface;
                std::memcpy(&interface, data, sizeof interface);
                route.interfaces.push_back(interface);
            }
            break;
        case RTA_MULTIPATH: {
            const auto* hop = static_cast<const rtnexthop*>(data);
            int hopsLeft = int(size);
            while (RTNH_OK(hop, hopsLeft)) {
                if (!(hop->rtnh_flags & (RTNH_F_DEAD | RTNH_F_LINKDOWN)))
                    route.interfaces.push_back(hop->rtnh_ifindex);
                hopsLeft -= int(RTNH_ALIGN(hop->rtnh_len));
                hop = RTNH_NEXT(hop);
            }
            break;
        }
        default:
            break;
        }
    }
    if (table == RT_TABLE_MAIN) routes->push_back(std::move(route));
}

void readLink(const nlmsghdr* reply, std::set<int>* interfaces) {
    if (reply->nlmsg_type != RTM_NEWLINK || reply->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return;
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(reply));
    if ((info->ifi_flags & IFF_UP) && (info->ifi_flags & IFF_RUNNING)) interfaces->insert(info->ifi_index);
}

}  // namespace

bool ReadMainIPv4Routes(std::vector<IPv4Route>* routes) {
    NetlinkSocket socket;
    rtmsg request{};
    request.rtm_family = AF_INET;
    return socket.dump(RTM_GETROUTE, &request, sizeof request,
                       [routes](const nlmsghdr* reply) { readRoute(reply, routes); });
}

bool ReadUsableInterfaces(std::set<int>* interfaces) {
    NetlinkSocket socket;
    ifinfomsg request{};
    request.ifi_family = AF_UNSPEC;
    return socket.dump(RTM_GETLINK, &request, sizeof request,
                       [interfaces](const nlmsghdr* reply) { readLink(reply, interfaces); });
}

}  // namespace platform
