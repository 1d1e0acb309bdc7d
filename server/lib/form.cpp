// Form bodies and queries (application/x-www-form-urlencoded).
#include "lib/form.h"

namespace ddns::server {
namespace {

// Splits the text at "&", then each item at its first "=", and only then decodes the two halves,
// so an encoded "%26" or "%3D" stays data and never separates. Decode works on a range of the text
// and uses HexValue's -1 to tell a real escape from a stray "%".
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string Decode(const std::string& text, std::size_t begin, std::size_t end) {
    std::string out;
    for (std::size_t i = begin; i < end; ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < end && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            // "%4a" gives 4 * 16 + 10 = 74, the letter "J". "%00" gives a NUL byte, so decoded
            // text may hold one.
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);  // a lone "%" stays itself
        }
    }
    return out;
}

}  // namespace

std::map<std::string, std::string> ParseForm(const std::string& text) {
    std::map<std::string, std::string> form;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string::npos)
            end = text.size();
        std::size_t eq = text.find('=', start);
        // The "=" found may belong to a later item: in "a&b=1" the first item ends at 1 but the
        // "=" is at 3, so "a" gets an empty value.
        if (eq == std::string::npos || eq > end)
            eq = end;
        // Items without a name, such as "=x" or the gap in "a&&b", are dropped.
        if (eq > start) {
            form.emplace(Decode(text, start, eq), eq < end ? Decode(text, eq + 1, end) : "");
        }
        start = end + 1;
    }
    return form;
}

}  // namespace ddns::server
