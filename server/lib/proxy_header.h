// The PROXY protocol header (v1 text, v2 binary) that a load balancer such as haproxy sends
// before a connection's own bytes, naming the client it took the connection from.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ddns::server {

struct ProxyHeader {
    // The client's address; empty when the header names none (v1 UNKNOWN, v2 LOCAL or an
    // address family other than IPv4 and IPv6), which a client port refuses.
    std::string source;
};

constexpr std::size_t kProxyV1MaxBytes = 107;  // the whole line, CRLF included
constexpr std::size_t kProxyV2FixedBytes = 16;
constexpr std::size_t kProxyV2MaxAddressBytes = 512;  // addresses and TLVs after the fixed part

// Whether the first 8 bytes of a connection begin a v1 or a v2 header.
bool BeginsProxyV1(std::string_view first8);
bool BeginsProxyV2(std::string_view first8);

// A whole v1 line ("PROXY TCP4 192.0.2.1 198.51.100.1 5000 443\r\n"); nullopt when malformed.
std::optional<ProxyHeader> ParseProxyV1(std::string_view line);

// The length of what follows v2's fixed 16 bytes; nullopt when they are not a v2 header we take.
std::optional<std::size_t> ProxyV2Length(std::string_view fixed);
// The fixed 16 bytes and what follows them; nullopt when malformed.
std::optional<ProxyHeader> ParseProxyV2(std::string_view fixed, std::string_view rest);

}  // namespace ddns::server
