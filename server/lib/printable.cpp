// The one escaper for text from a request that goes into an answer or a log line.
#include "lib/printable.h"

namespace ddns::server {

std::string Printable(std::string_view text, std::size_t limit, std::string_view special) {
    const bool cut = text.size() > limit;
    std::string out;
    for (const char ch : text.substr(0, limit)) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F && special.find(ch) == std::string_view::npos) {
            out.push_back(ch);
        } else {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return cut ? out + "..." : out;
}

}  // namespace ddns::server
