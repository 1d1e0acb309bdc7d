// Tells of a new address on an interface, from netlink.
#pragma once

#include <set>
#include <string>

namespace ddns {

// Hears the kernel's address events (netlink): an address that no interface had before is a
// sign that the network has come (back). Link-local and loopback addresses, and the refreshes
// the kernel sends for addresses it already has, are not.
class NetlinkAddressWatch {
public:
    // Opens the socket and learns the addresses there are now; Descriptor() is -1 when the
    // kernel refuses.
    NetlinkAddressWatch();
    ~NetlinkAddressWatch();
    NetlinkAddressWatch(const NetlinkAddressWatch&) = delete;
    NetlinkAddressWatch& operator=(const NetlinkAddressWatch&) = delete;

    // Readable when events wait.
    int Descriptor() const { return fd_; }
    // Takes every waiting event, never waiting; answers whether a new address came.
    bool TakeEvents();

private:
    bool Drain(bool learnOnly);

    int fd_ = -1;
    std::set<std::string> known_;  // interface index and address, as bytes
};

}  // namespace ddns
