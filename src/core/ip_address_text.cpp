// Whether a text is one IP address and nothing else.
#include "core/ip_address_text.h"

#include <cstddef>

namespace ddns {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Four decimal parts of 0 to 255, without leading zeros (which some readers take as octal).
bool IsIpv4(std::string_view text) {
    int parts = 0;
    std::size_t pos = 0;
    while (true) {
        std::size_t end = pos;
        // The scan may take a fourth digit, one more than a part may have, so that the size check
        // below sees "1234" as too long. It also keeps the value under 1000, far from overflow.
        while (end < text.size() && IsDigit(text[end]) && end - pos < 4) {
            ++end;
        }
        const std::string_view part = text.substr(pos, end - pos);
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) {
            return false;
        }
        int value = 0;
        for (char c : part) {
            value = value * 10 + (c - '0');
        }
        if (value > 255) {
            return false;
        }
        ++parts;
        if (end == text.size()) {
            return parts == 4;
        }
        // A dot after the fourth part is refused here, as in "1.2.3.4.". After "1.2.3." the next
        // round finds an empty part and fails there.
        if (text[end] != '.' || parts == 4) {
            return false;
        }
        pos = end + 1;
    }
}

bool IsIpv6(std::string_view text) {
    int groups = 0;
    bool compressed = false;
    std::size_t pos = 0;
    // A leading "::" is taken before the loop, since the loop expects a group first. Alone it is
    // the all-zero address.
    if (text.starts_with("::")) {
        compressed = true;
        pos = 2;
        if (pos == text.size()) {
            return true;
        }
    } else if (text.starts_with(":")) {
        return false;
    }
    while (true) {
        std::size_t end = pos;
        while (end < text.size() && IsHexDigit(text[end]) && end - pos < 5) {
            ++end;
        }
        if (end < text.size() && text[end] == '.') {
            // An IPv4 address as the last two groups.
            return (compressed ? groups + 2 <= 7 : groups == 6) && IsIpv4(text.substr(pos));
        }
        if (end == pos || end - pos > 4) {
            return false;
        }
        ++groups;
        if (end == text.size()) {
            // "::" stands for at least one group here, so at most seven may be written beside it;
            // "2001:db8::1" has three. Without it all eight must be there.
            return compressed ? groups <= 7 : groups == 8;
        }
        if (text[end] != ':') {
            return false;
        }
        pos = end + 1;
        if (pos < text.size() && text[pos] == ':') {
            if (compressed) {
                return false;  // "::" only once
            }
            compressed = true;
            // Past the second colon the loop expects a group again, so a third colon in a row
            // fails as an empty one.
            ++pos;
            if (pos == text.size()) {
                return groups <= 7;
            }
        } else if (pos == text.size()) {
            return false;  // a single trailing ":"
        }
    }
}

}  // namespace

bool IsIpAddressText(std::string_view text) {
    return IsIpv4(text) || IsIpv6(text);
}

}  // namespace ddns
