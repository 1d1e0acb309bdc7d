// The machine's IPv6 addresses and their flags, from netlink.
#include "platform/posix/interface_addresses_netlink.h"

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "platform/posix/netlink_dump.h"

namespace ddns {

// The kernel's netlink macros cast in the C way.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wconversion"

namespace {

// One address message of the dump.
InterfaceAddress Read(const nlmsghdr* header) {
    const auto* message = static_cast<const ifaddrmsg*>(NLMSG_DATA(header));
    InterfaceAddress out;
    // Starts from the flags in the fixed header; an IFA_FLAGS attribute, when present, replaces
    // them before they are tested below.
    std::uint32_t flags = message->ifa_flags;
    auto length = static_cast<unsigned>(IFA_PAYLOAD(header));
    // RTA_NEXT takes each attribute's aligned size off length, and RTA_OK stops the walk once the
    // rest cannot hold a whole attribute.
    for (const rtattr* attribute = IFA_RTA(message); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        const void* data = RTA_DATA(attribute);
        const std::size_t size = RTA_PAYLOAD(attribute);
        // The size tests keep each memcpy inside its target. An attribute of another size is
        // passed over and the field keeps its earlier value.
        if (attribute->rta_type == IFA_ADDRESS && size == out.bytes.size()) {
            std::memcpy(out.bytes.data(), data, size);
        } else if (attribute->rta_type == IFA_FLAGS && size == sizeof flags) {
            std::memcpy(&flags, data, size);  // all 32 bits; the header holds the low 8
        } else if (attribute->rta_type == IFA_CACHEINFO && size == sizeof(ifa_cacheinfo)) {
            ifa_cacheinfo lifetimes{};
            std::memcpy(&lifetimes, data, size);
            out.preferredSeconds = lifetimes.ifa_prefered;
        }
    }
    out.temporary = (flags & IFA_F_TEMPORARY) != 0;
    out.deprecated = (flags & IFA_F_DEPRECATED) != 0;
    out.tentative = (flags & IFA_F_TENTATIVE) != 0;
    // The kernel sets this flag when duplicate address detection found the address in use
    // elsewhere on the link.
    out.duplicate = (flags & IFA_F_DADFAILED) != 0;
    return out;
}

}  // namespace

std::vector<InterfaceAddress> NetlinkInterfaceAddresses::Ipv6Addresses() {
    std::vector<InterfaceAddress> found;
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        return found;
    }
    // A failed request starts with done set, so the loop is skipped, the socket is still closed
    // and the list comes back empty.
    bool done = !RequestAddressDump(fd, AF_INET6);
    // Aligned for nlmsghdr because the received bytes are read in place through that type.
    alignas(nlmsghdr) std::array<char, 32768> buffer;
    while (!done) {
        // The kernel answers a dump at once; a second is only a guard.
        pollfd ready{fd, POLLIN, 0};
        // A timeout or a failed poll ends the walk, and the addresses gathered so far are
        // returned.
        if (::poll(&ready, 1, 1000) <= 0) {
            break;
        }
        const ssize_t received = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (received <= 0) {
            break;
        }
        auto length = static_cast<unsigned>(received);
        // One datagram can carry several messages and a dump can span several datagrams, so
        // running out of messages here only leads to the next receive; NLMSG_DONE or NLMSG_ERROR
        // ends the dump.
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            if (header->nlmsg_type == RTM_NEWADDR &&
                static_cast<const ifaddrmsg*>(NLMSG_DATA(header))->ifa_family == AF_INET6) {
                found.push_back(Read(header));
            }
        }
    }
    ::close(fd);
    return found;
}

#pragma GCC diagnostic pop

}  // namespace ddns
