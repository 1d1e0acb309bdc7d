#pragma once

#include <string>
#include <vector>

#include "core/ipv6_choice.h"

namespace ddns::test {

// The machine's IPv6 addresses as the test sets them: stable global ones, given as text.
class FakeInterfaces : public InterfaceAddresses {
public:
    std::vector<InterfaceAddress> addresses;
    int reads = 0;

    // "2001:db8::N" for each N.
    void Stable(std::initializer_list<int> lastGroups) {
        addresses.clear();
        for (int group : lastGroups) {
            InterfaceAddress a;
            a.bytes = {0x20, 0x01, 0x0d, 0xb8};
            a.bytes[14] = static_cast<std::uint8_t>(group >> 8);
            a.bytes[15] = static_cast<std::uint8_t>(group & 0xFF);
            addresses.push_back(a);
        }
    }
    std::vector<InterfaceAddress> Ipv6Addresses() override {
        ++reads;
        return addresses;
    }
};

}  // namespace ddns::test
