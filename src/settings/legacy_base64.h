// The base64 form in which older versions stored the password.
#pragma once

#include <string>
#include <string_view>

namespace ddns {

// Reads the Base64 text that old stores hold as the password. Every character outside the
// alphabet is skipped wherever it stands ("=" included), so it never fails; a single value
// left over at the end gives nothing.
std::string DecodeLegacyBase64(std::string_view text);

}  // namespace ddns
