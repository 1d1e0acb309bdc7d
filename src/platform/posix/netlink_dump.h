// One netlink dump request and the walk over its answers.
#pragma once

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

namespace ddns {

// Asks the kernel, on a NETLINK_ROUTE socket, for every address of `family` (AF_UNSPEC: all).
inline bool RequestAddressDump(int fd, unsigned char family) {
    struct {
        nlmsghdr header;
        ifaddrmsg body;
    } dump{};
    dump.header.nlmsg_len = sizeof dump;
    dump.header.nlmsg_type = RTM_GETADDR;
    dump.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    dump.header.nlmsg_seq = 1;
    dump.body.ifa_family = family;
    return ::send(fd, &dump, sizeof dump, 0) == static_cast<ssize_t>(sizeof dump);
}

}  // namespace ddns
