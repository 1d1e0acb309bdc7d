/*
 * Trims blanks and lowers letters on copies, leaving the argument as it was and ignoring the
 * locale.
 */
#include "lib/text.h"

namespace ddns::server {

std::string Trim(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return {};
    // " a b\r" has begin 1 and last 3, so 3 characters stay.
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

std::string LowerAscii(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace ddns::server
