#pragma once

#include <map>
#include <string>

namespace ddns::service {

// The fields of an "Authorization: Digest ..." header, names in lower case.
std::map<std::string, std::string> ParseDigestHeader(const std::string& header);

std::string Md5Hex(const std::string& data);

// The response a client must send for RFC 7616 digest with MD5 and qop "auth".
std::string ExpectedDigestResponse(const std::string& user, const std::string& realm,
                                   const std::string& password, const std::string& method,
                                   const std::map<std::string, std::string>& fields);

}  // namespace ddns::service
