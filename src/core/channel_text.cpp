// The text of the local channel between the engine and its faces: "name=value" lines.
#include "core/channel_text.h"

#include <charconv>

namespace ddns {

// Turns names and values into escaped lines and reads them back. Field escapes a value so that it
// cannot end its own line, and ParseField undoes this for one line already split off; text that
// breaks the rules gives nullopt. Separate helpers shorten text on a UTF-8 boundary and read
// bounded numbers.
std::string_view CutOnCharacter(std::string_view value, std::size_t limit) {
    if (value.size() <= limit) {
        return value;
    }
    std::size_t cut = limit;
    // Bytes of the form 10xxxxxx continue a character. With limit 2, "a" and a two-byte character
    // back up to 1, leaving "a".
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return value.substr(0, cut);
}

std::string Escaped(std::string_view value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::optional<std::string> Unescaped(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        // A backslash at the very end has nothing to escape, so the whole value is refused.
        if (++i == value.size()) {
            return std::nullopt;
        }
        switch (value[i]) {
            case '\\':
                out += '\\';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

std::optional<long long> Number(std::string_view text, long long low, long long high) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text such as "12x", and the error covers empty and
    // overflowing input.
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

void Field(std::string& out, std::string_view name, std::string_view value) {
    out.append(name).append("=").append(Escaped(value)).append("\n");
}

std::optional<std::pair<std::string_view, std::string>> ParseField(std::string_view line) {
    // Only the first equals sign separates: "a=b=c" gives "a" and "b=c".
    const std::size_t equals = line.find('=');
    if (equals == line.npos) {
        return std::nullopt;
    }
    auto value = Unescaped(line.substr(equals + 1));
    if (!value) {
        return std::nullopt;
    }
    // The name still points into the caller's line, which must outlive it; the value is a copy.
    return std::pair{line.substr(0, equals), std::move(*value)};
}

}  // namespace ddns
