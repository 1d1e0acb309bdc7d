// HTTP digest authentication (RFC 7616): the header, HA1 and the expected response.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace ddns::server {

// The two digest algorithms curl and browsers speak.
enum class DigestAlgorithm { Md5, Sha256 };

const char* DigestAlgorithmName(DigestAlgorithm algorithm);  // "MD5" or "SHA-256"
std::optional<DigestAlgorithm> DigestAlgorithmFromName(const std::string& name);

std::string HashHex(DigestAlgorithm algorithm, const std::string& data);

// H(user ":" realm ":" password): all the service keeps of a digest password.
std::string DigestHa1(DigestAlgorithm algorithm, const std::string& user, const std::string& realm,
                      const std::string& password);

// The fields of an "Authorization: Digest ..." header, names in lower case. Empty when the
// header is of another scheme.
std::map<std::string, std::string> ParseDigestHeader(const std::string& header);

// The response a client must send for qop "auth" (RFC 7616), from the stored HA1.
std::string ExpectedDigestResponse(DigestAlgorithm algorithm, const std::string& ha1,
                                   const std::string& method,
                                   const std::map<std::string, std::string>& fields);

// Compares two texts in a time that does not depend on where they differ.
bool SameSecret(const std::string& a, const std::string& b);

}  // namespace ddns::server
