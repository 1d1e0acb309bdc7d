// What the gateway's own external address tells of the published one's reach.
#include "core/gateway_address.h"

#include <gtest/gtest.h>

namespace ddns::test {
namespace {

TEST(GatewayAddress, OnlyASharedOrPrivateAddressOtherThanTheEchoedOneIsTold) {
    const struct {
        const char* gateway;
        const char* echoed;
        const char* told;
    } cases[] = {
        {"100.64.1.2", "203.0.113.7", "100.64.1.2"},  // carrier-grade NAT
        {"100.64.0.0", "203.0.113.7", "100.64.0.0"},
        {"100.127.255.255", "203.0.113.7", "100.127.255.255"},
        {"10.0.0.1", "203.0.113.7", "10.0.0.1"},  // a second NAT of private addresses
        {"172.16.0.1", "203.0.113.7", "172.16.0.1"},
        {"172.31.255.254", "203.0.113.7", "172.31.255.254"},
        {"192.168.178.1", "203.0.113.7", "192.168.178.1"},
        {"100.63.255.255", "203.0.113.7", ""},  // just outside each block
        {"100.128.0.0", "203.0.113.7", ""},
        {"172.15.255.255", "203.0.113.7", ""},
        {"172.32.0.0", "203.0.113.7", ""},
        {"192.169.0.1", "203.0.113.7", ""},
        {"11.0.0.1", "203.0.113.7", ""},
        {"203.0.113.7", "203.0.113.7", ""},  // the gateway holds the published address
        {"100.64.1.2", "100.64.1.2", ""},    // the echo sees what the gateway has
        {"", "203.0.113.7", ""},             // no gateway, no claim
        {"100.64.1", "203.0.113.7", ""},     // not one address
        {"100.064.1.2", "203.0.113.7", ""},
        {"100.64.1.2 ", "203.0.113.7", ""},
        {"100.64.1.256", "203.0.113.7", ""},
        {"::ffff:100.64.1.2", "203.0.113.7", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpstreamNat(c.gateway, c.echoed), c.told) << c.gateway << " / " << c.echoed;
    }
}

}  // namespace
}  // namespace ddns::test
