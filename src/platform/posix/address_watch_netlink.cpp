// Tells of a new address on an interface, from netlink.
#include "platform/posix/address_watch_netlink.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/posix/netlink_dump.h"

namespace ddns {
namespace {

// Addresses that say nothing about reaching the internet.
bool Counts(const ifaddrmsg& message, const unsigned char* address) {
    if (message.ifa_scope == RT_SCOPE_HOST || message.ifa_scope == RT_SCOPE_LINK) {
        return false;
    }
    if (message.ifa_family == AF_INET6) {
        return !(address[0] == 0xfe && (address[1] & 0xc0) == 0x80);
    }
    return message.ifa_family == AF_INET && address[0] != 127;
}

}  // namespace

NetlinkAddressWatch::NetlinkAddressWatch() {
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd_ < 0) {
        return;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        !RequestAddressDump(fd_, AF_UNSPEC)) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    // The dump's answer comes at once; what is there now is not news.
    for (int round = 0; round < 100 && Drain(true); ++round) {
        ::usleep(1000);
    }
}

NetlinkAddressWatch::~NetlinkAddressWatch() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool NetlinkAddressWatch::TakeEvents() {
    return fd_ >= 0 && Drain(false);
}

// The kernel's message macros are C.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wconversion"

// Reads what waits; with `learnOnly` it answers whether the dump is still coming, otherwise
// whether an address came that was not known.
bool NetlinkAddressWatch::Drain(bool learnOnly) {
    std::array<char, 16384> buffer;
    bool news = false;
    bool dumpGoesOn = true;
    while (true) {
        const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // ENOBUFS: events were lost; an address may have come among them.
            return learnOnly ? dumpGoesOn : news || errno == ENOBUFS;
        }
        auto length = static_cast<unsigned>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(h, length);
             h = NLMSG_NEXT(h, length)) {
            if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
                dumpGoesOn = false;
                continue;
            }
            if (h->nlmsg_type != RTM_NEWADDR && h->nlmsg_type != RTM_DELADDR) {
                continue;
            }
            const auto* message = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
            auto attributesLength = static_cast<unsigned>(IFA_PAYLOAD(h));
            for (auto* a = IFA_RTA(message); RTA_OK(a, attributesLength);
                 a = RTA_NEXT(a, attributesLength)) {
                if (a->rta_type != IFA_ADDRESS && a->rta_type != IFA_LOCAL) {
                    continue;
                }
                const auto* address = static_cast<const unsigned char*>(RTA_DATA(a));
                std::string key(reinterpret_cast<const char*>(&message->ifa_index),
                                sizeof message->ifa_index);
                key.append(reinterpret_cast<const char*>(address), RTA_PAYLOAD(a));
                if (h->nlmsg_type == RTM_DELADDR) {
                    known_.erase(key);
                } else if (known_.insert(key).second && !learnOnly && Counts(*message, address)) {
                    news = true;
                }
            }
        }
        if (learnOnly && !dumpGoesOn) {
            return false;
        }
    }
}

#pragma GCC diagnostic pop

}  // namespace ddns
