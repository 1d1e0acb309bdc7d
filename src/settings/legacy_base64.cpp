// The base64 form in which older versions stored the password.
#include "settings/legacy_base64.h"

#include <cstdint>

namespace ddns {
namespace {

// Decodes Base64 leniently: SixBits maps a character to its value or to -1, and DecodeLegacyBase64
// skips the -1 ones and gathers the rest in groups of four, each giving three bytes. A shorter
// last group gives the whole bytes it holds.
int SixBits(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

std::string DecodeLegacyBase64(std::string_view text) {
    std::string out;
    // Enough for the longest result: 7 characters reserve 5 bytes, three for the full group and
    // two for the three left over.
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const int value = SixBits(c);
        if (value < 0) {
            continue;
        }
        // The first character ends up highest: "TWFu" has the values 19, 22, 5 and 46, which make
        // 0x4D616E, the bytes of "Man".
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            out.push_back(static_cast<char>((bits >> 16) & 0xFFu));
            out.push_back(static_cast<char>((bits >> 8) & 0xFFu));
            out.push_back(static_cast<char>(bits & 0xFFu));
            bits = 0;
            count = 0;
        }
    }
    if (count == 3) {  // 18 bits: the top 16 are two bytes
        out.push_back(static_cast<char>((bits >> 10) & 0xFFu));
        out.push_back(static_cast<char>((bits >> 2) & 0xFFu));
    } else if (count == 2) {  // 12 bits: the top 8 are one byte
        out.push_back(static_cast<char>((bits >> 4) & 0xFFu));
    }
    return out;
}

}  // namespace ddns
