// The TSIG key file that tsig-keygen writes.
#pragma once

#include <string>

namespace ddns::server {

// A TSIG key as BIND's tsig-keygen writes it:
//   key "name" { algorithm hmac-sha256; secret "base64"; };
// so the service and the DNS server read the same file.
struct TsigKey {
    std::string name;
    std::string algorithm;  // as ldns names it, such as "hmac-sha256."
    std::string secret;     // base64
};

// Throws std::runtime_error that says what is missing or wrong.
TsigKey ParseTsigKey(const std::string& text, const std::string& source);

}  // namespace ddns::server
