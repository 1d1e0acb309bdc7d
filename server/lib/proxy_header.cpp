// The PROXY protocol header (v1 text, v2 binary), as haproxy's send-proxy and send-proxy-v2
// send it.
#include "lib/proxy_header.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <vector>

namespace ddns::server {
namespace {

constexpr std::string_view kV1 = "PROXY ";
// The length is given because the signature holds a zero byte, where a plain literal would end.
constexpr std::string_view kV2Signature{"\r\n\r\n\0\r\nQUIT\n", 12};

// Sixteen bytes hold an address of either family.
bool IsAddressOf(int family, const std::string& text) {
    std::array<unsigned char, 16> bytes{};
    return inet_pton(family, text.c_str(), bytes.data()) == 1;
}

// Leading zeros are refused: "0" and "80" pass, "080" does not. The end check refuses trailing
// characters, as in "80x".
bool IsPort(std::string_view text) {
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    return !text.empty() && text.size() <= 5 && error == std::errc{} &&
           end == text.data() + text.size() && port >= 0 && port <= 65535 &&
           (text.size() == 1 || text[0] != '0');
}

std::string Text(int family, const void* bytes) {
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(family, bytes, text, sizeof text);
    return text;
}

}  // namespace

bool BeginsProxyV1(std::string_view first8) {
    return first8.starts_with(kV1);
}

// Eight bytes cover only part of the signature; ProxyV2Length checks all twelve.
bool BeginsProxyV2(std::string_view first8) {
    return first8.size() >= 8 && kV2Signature.starts_with(first8.substr(0, 8));
}

std::optional<ProxyHeader> ParseProxyV1(std::string_view line) {
    if (line.size() > kProxyV1MaxBytes || !line.starts_with(kV1) || !line.ends_with("\r\n"))
        return std::nullopt;
    // Drops the prefix and the closing CRLF, leaving the fields.
    line = line.substr(kV1.size(), line.size() - kV1.size() - 2);
    std::vector<std::string_view> fields;
    // Running while start equals the size keeps an empty last field, so a doubled or trailing
    // blank adds a field and a TCP line fails the count of five.
    for (std::size_t start = 0; start <= line.size();) {
        const auto blank = std::min(line.find(' ', start), line.size());
        fields.push_back(line.substr(start, blank - start));
        start = blank + 1;
    }
    // Whatever follows UNKNOWN is ignored, and the header carries no source.
    if (!fields.empty() && fields[0] == "UNKNOWN")
        return ProxyHeader{};
    if (fields.size() != 5 || (fields[0] != "TCP4" && fields[0] != "TCP6"))
        return std::nullopt;
    const int family = fields[0] == "TCP4" ? AF_INET : AF_INET6;
    const std::string source(fields[1]);
    // The destination and ports are checked although only the source is kept, so a line malformed
    // in any field is refused whole.
    if (!IsAddressOf(family, source) || !IsAddressOf(family, std::string(fields[2])) ||
        !IsPort(fields[3]) || !IsPort(fields[4]))
        return std::nullopt;
    return ProxyHeader{source};
}

std::optional<std::size_t> ProxyV2Length(std::string_view fixed) {
    if (fixed.size() != kProxyV2FixedBytes || !fixed.starts_with(kV2Signature))
        return std::nullopt;
    const auto versionCommand = static_cast<unsigned char>(fixed[12]);
    if (versionCommand != 0x20 && versionCommand != 0x21)  // version 2, LOCAL or PROXY
        return std::nullopt;
    // High byte first: bytes 1 and 2 give 1 * 256 + 2 = 258.
    const std::size_t length =
        static_cast<unsigned char>(fixed[14]) * 256U + static_cast<unsigned char>(fixed[15]);
    if (length > kProxyV2MaxAddressBytes)
        return std::nullopt;
    return length;
}

// Checks the fixed part again through ProxyV2Length, and `rest` must be exactly as long as it
// announces.
std::optional<ProxyHeader> ParseProxyV2(std::string_view fixed, std::string_view rest) {
    const auto length = ProxyV2Length(fixed);
    if (!length || rest.size() != *length)
        return std::nullopt;
    if (static_cast<unsigned char>(fixed[12]) == 0x20)
        return ProxyHeader{};  // LOCAL: the proxy's own connection, a health check
    switch (static_cast<unsigned char>(fixed[13])) {
        case 0x11:  // TCP over IPv4: source, destination, their ports
            // Two addresses of 4 bytes and two ports of 2 make 12. More is accepted and ignored;
            // the source comes first, so it is read from the start.
            if (rest.size() < 12)
                return std::nullopt;
            return ProxyHeader{Text(AF_INET, rest.data())};
        case 0x21:  // TCP over IPv6
            // Here 16 + 16 + 2 + 2 make 36.
            if (rest.size() < 36)
                return std::nullopt;
            return ProxyHeader{Text(AF_INET6, rest.data())};
        default:
            return ProxyHeader{};  // an address this service does not take: the proxy's own
    }
}

}  // namespace ddns::server
