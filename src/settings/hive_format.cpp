// The registry-export text format of the settings file.
#include "settings/hive_format.h"

#include "common/ascii_text.h"

#include <algorithm>
#include <cstdint>

namespace ddns {
namespace {

// Converts between a Hive and its registry-export text. ParseHive walks the logical lines, sends
// key lines to Hive::Ensure and passes value lines through ParseQuoted and ParseData into
// HiveKey::Set on the current key. SerializeHive goes the other way in stored order, with
// NeedsHexForm choosing between the readable form and hex bytes. Keys and values sit in vectors
// that keep their order, each with an index from lower-case name to position, so a vector and its
// index must change together.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kRoot = "HKEY_LOCAL_MACHINE";

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = LowerAscii(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Parses up to eight hex digits; nullopt for anything else.
std::optional<std::uint32_t> ParseHex32(std::string_view s) {
    // Eight digits fill the 32 bits exactly; a ninth would shift the first one out unnoticed.
    if (s.empty() || s.size() > 8) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (char c : s) {
        const int d = HexDigit(c);
        if (d < 0) {
            return std::nullopt;
        }
        value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    return value;
}

// Reads comma-separated pairs of hex digits, blanks allowed around each: "01, 0a" gives the bytes
// 1 and 10. Blank text is valid and gives no bytes, but a trailing comma fails because it leaves
// an empty last item.
std::optional<std::string> ParseHexBytes(std::string_view s) {
    std::string bytes;
    s = TrimBlanks(s);
    if (s.empty()) {
        return bytes;
    }
    std::size_t pos = 0;
    while (true) {
        const auto comma = s.find(',', pos);
        const auto item =
            TrimBlanks(s.substr(pos, comma == std::string_view::npos ? s.npos : comma - pos));
        if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(HexDigit(item[0]) * 16 + HexDigit(item[1])));
        if (comma == std::string_view::npos) {
            return bytes;
        }
        pos = comma + 1;
    }
}

// Reads a quoted string at the start of s; sets `rest` to what follows the closing quote.
std::optional<std::string> ParseQuoted(std::string_view s, std::string_view& rest) {
    if (s.empty() || s[0] != '"') {
        return std::nullopt;
    }
    std::string out;
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i] == '"') {
            rest = s.substr(i + 1);
            return out;
        }
        if (s[i] == '\\') {
            // Steps onto the escaped character, which the push below then stores without its
            // backslash. Only a backslash or a quote may be escaped; any other character, or the
            // end of the text, fails the whole string.
            if (++i == s.size() || (s[i] != '\\' && s[i] != '"')) {
                return std::nullopt;
            }
        }
        out.push_back(s[i]);
    }
    return std::nullopt;
}

// Tries the quoted form first, then dword:, then the hex forms. The prefixes are matched in lower
// case only, and anything left after a closing quote is refused.
std::optional<RegValue> ParseData(std::string_view s) {
    std::string_view rest;
    if (auto text = ParseQuoted(s, rest)) {
        if (!TrimBlanks(rest).empty()) {
            return std::nullopt;
        }
        // The text form leaves out the terminating NUL, so it is put back here: "bob" becomes four
        // bytes.
        text->push_back('\0');
        return RegValue{REG_SZ, std::move(*text)};
    }
    if (s.starts_with("dword:")) {
        auto value = ParseHex32(TrimBlanks(s.substr(6)));
        if (!value) {
            return std::nullopt;
        }
        // The bytes are stored lowest first whatever the host's byte order: dword:00000001 becomes
        // 01 00 00 00.
        std::string data(4, '\0');
        for (std::size_t i = 0; i < 4; ++i) {
            data[i] = static_cast<char>((*value >> (8 * i)) & 0xFFu);
        }
        return RegValue{REG_DWORD, std::move(data)};
    }
    std::uint32_t type = REG_BINARY;
    if (s.starts_with("hex(")) {
        const auto close = s.find("):");
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        // The type digits start after the four characters of "hex(": in "hex(2):25,00" close is 5,
        // so one digit is read. Empty parentheses fail in ParseHex32.
        auto parsed = ParseHex32(s.substr(4, close - 4));
        if (!parsed) {
            return std::nullopt;
        }
        type = *parsed;
        s = s.substr(close + 2);
    } else if (s.starts_with("hex:")) {
        s = s.substr(4);
    } else {
        return std::nullopt;
    }
    auto bytes = ParseHexBytes(s);
    if (!bytes) {
        return std::nullopt;
    }
    return RegValue{type, std::move(*bytes)};
}

// Splits into logical lines: CR LF or LF ends a line; a line ending in a backslash (hex data
// as exports wrap it) goes on in the next one. Each line keeps the number where it began.
std::vector<std::pair<int, std::string>> LogicalLines(std::string_view text) {
    std::vector<std::pair<int, std::string>> lines;
    bool joining = false;
    int number = 0;
    // The bound includes text.size(), so text that ends in a line feed yields one more, empty
    // line, which ParseHive skips. After the last line pos is size + 1 and the loop ends.
    for (std::size_t pos = 0; pos <= text.size();) {
        auto end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        ++number;
        // A continuation loses its indentation, so "hex:01,\" followed by "  02" joins to
        // "hex:01,02".
        line = joining ? TrimBlanks(line) : line;
        const std::string_view trimmed = TrimBlanks(line);
        // A comment ends with its line, whatever its last character.
        const bool comment =
            !joining && !trimmed.empty() && (trimmed.front() == ';' || trimmed.front() == '#');
        if (!joining) {
            lines.emplace_back(number, std::string{});
        }
        // An empty continuation line ends the joining, since it has no backslash of its own.
        joining = !comment && !trimmed.empty() && trimmed.back() == '\\';
        lines.back().second.append(joining ? trimmed.substr(0, trimmed.size() - 1) : line);
        pos = end + 1;
    }
    return lines;
}

// True when the quoted or dword form would not bring back the same bytes: a REG_DWORD that is not
// four bytes long, a REG_SZ without its final NUL, or one with control characters, such as a line
// feed that would split the line.
bool NeedsHexForm(const RegValue& value) {
    if (value.type == REG_DWORD) {
        return value.data.size() != 4;
    }
    if (value.type != REG_SZ || value.data.empty() || value.data.back() != '\0') {
        return true;
    }
    // The final NUL is left out of the test, while one inside the text counts as a control
    // character and forces hex. The unsigned cast keeps bytes from 0x80 up from looking negative
    // and so below 0x20.
    return std::any_of(value.data.begin(), value.data.end() - 1, [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

void AppendQuoted(std::string& out, std::string_view s) {
    out.push_back('"');
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out.push_back('"');
}

void AppendValue(std::string& out, const RegValue& value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    if (!NeedsHexForm(value)) {
        if (value.type == REG_SZ) {
            AppendQuoted(out, std::string_view(value.data).substr(0, value.data.size() - 1));
            return;
        }
        out += "dword:";
        // Runs from the highest byte down, undoing the order ParseData stores: 01 00 00 00 is
        // written as 00000001.
        for (int i = 3; i >= 0; --i) {
            const auto b = static_cast<unsigned char>(value.data[static_cast<std::size_t>(i)]);
            out.push_back(kDigits[b >> 4]);
            out.push_back(kDigits[b & 0xF]);
        }
        return;
    }
    if (value.type == REG_BINARY) {
        out += "hex:";
    } else {
        out += "hex(";
        std::string type;
        // Builds the type from its lowest digit up, without leading zeros; the type.empty() test
        // makes type 0 still give one digit, "hex(0):".
        for (std::uint32_t t = value.type; t != 0 || type.empty(); t >>= 4) {
            type.insert(type.begin(), kDigits[t & 0xF]);
        }
        out += type + "):";
    }
    for (std::size_t i = 0; i < value.data.size(); ++i) {
        const auto b = static_cast<unsigned char>(value.data[i]);
        if (i > 0) {
            out.push_back(',');
        }
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0xF]);
    }
}

}  // namespace

// The pointer leads into the values vector, so adding or erasing a value can invalidate it.
const RegValue* HiveKey::Find(std::string_view name) const {
    const auto found = index_.find(LowerAscii(name));
    return found == index_.end() ? nullptr : &values[found->second].second;
}

void HiveKey::Set(std::string_view name, const RegValue& value) {
    // values.size() is the place a new entry is about to take, so the index must be filled before
    // the append. A name already present, in whatever letter case, keeps its place and first
    // spelling and gets only new data.
    const auto [place, added] = index_.try_emplace(LowerAscii(name), values.size());
    if (added) {
        values.emplace_back(std::string(name), value);
    } else {
        values[place->second].second = value;
    }
}

bool HiveKey::Erase(std::string_view name) {
    const auto found = index_.find(LowerAscii(name));
    if (found == index_.end()) {
        return false;
    }
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(found->second));
    // Every value behind the erased one moved down a place, so the index is rebuilt: after erasing
    // place 1 of three, the value at place 2 is found at 1.
    index_.clear();
    for (std::size_t i = 0; i < values.size(); ++i) {
        index_.emplace(LowerAscii(values[i].first), i);
    }
    return true;
}

std::string_view NormalizeKeyPath(std::string_view path) {
    while (!path.empty() && path.front() == '\\')
        path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    return path;
}

const HiveKey* Hive::Find(std::string_view path) const {
    const auto found = index_.find(LowerAscii(NormalizeKeyPath(path)));
    return found == index_.end() ? nullptr : &keys[found->second];
}

HiveKey* Hive::Find(std::string_view path) {
    // as_const selects the const overload; without it this function would call itself forever.
    // Casting the const away is sound because this object is not const here.
    return const_cast<HiveKey*>(std::as_const(*this).Find(path));
}

// Expects a normalized path that is not in the index yet: emplace would keep the old place for a
// duplicate while keys still grew. The returned reference lasts only until the next key is added,
// as the vector may move.
HiveKey& Hive::Add(std::string_view path) {
    index_.emplace(LowerAscii(path), keys.size());
    keys.emplace_back().path = path;
    return keys.back();
}

HiveKey& Hive::Ensure(std::string_view path) {
    path = NormalizeKeyPath(path);
    // Visits each prefix that ends before a backslash, so parents are stored ahead of their
    // children: for a\b\c it adds a, then a\b, and the full path follows below.
    for (std::size_t pos = path.find('\\'); pos != std::string_view::npos;
         pos = path.find('\\', pos + 1)) {
        if (!Find(path.substr(0, pos))) {
            Add(path.substr(0, pos));
        }
    }
    if (HiveKey* key = Find(path)) {
        return *key;
    }
    return Add(path);
}

std::optional<Hive> ParseHive(std::string_view text, std::string& error) {
    // Drops a UTF-8 byte order mark, which would otherwise keep the first line from being
    // recognized.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    Hive hive;
    HiveKey* current = nullptr;
    bool seenContent = false;
    for (const auto& [number, raw] : LogicalLines(text)) {
        const std::string_view line = TrimBlanks(raw);
        auto fail = [&, n = number](const std::string& what) {
            error = "line " + std::to_string(n) + ": " + what;
            return std::nullopt;
        };
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        // The header is optional and accepted only as the first line that is neither blank nor a
        // comment; later it is treated like any other line and fails.
        if (!seenContent && (line == kHeader || line == "REGEDIT4")) {
            seenContent = true;
            continue;
        }
        seenContent = true;
        if (line.front() == '[') {
            if (line.back() != ']') {
                return fail("a key line must end with ']'");
            }
            std::string_view path = line.substr(1, line.size() - 2);
            // The root matches in any letter case, and the character after it must be a backslash,
            // so a longer name that merely begins with the root is refused.
            if (!SameTextAscii(path.substr(0, kRoot.size()), kRoot) ||
                (path.size() > kRoot.size() && path[kRoot.size()] != '\\')) {
                return fail("keys must lie under HKEY_LOCAL_MACHINE");
            }
            path = NormalizeKeyPath(path.substr(kRoot.size()));
            if (path.empty()) {
                return fail("a key needs a path below HKEY_LOCAL_MACHINE");
            }
            if (path.find("\\\\") != std::string_view::npos ||
                path.find_first_of("[]") != std::string_view::npos) {
                return fail("a key name must not be empty nor hold '[' or ']'");
            }
            // Ensure may move the keys, but current is replaced in the same step, so it never
            // points at an old place. A key that appears twice gathers the values of both
            // sections.
            current = &hive.Ensure(path);
            continue;
        }
        if (!current) {
            return fail("a value must follow a [key] line");
        }
        std::string name;
        std::string_view rest;
        // '@' leaves the name empty, which is how the key's default value is held; SerializeHive
        // writes it back as '@'.
        if (line.front() == '@') {
            rest = line.substr(1);
        } else if (auto quoted = ParseQuoted(line, rest)) {
            name = std::move(*quoted);
        } else {
            return fail("expected a quoted value name or '@'");
        }
        rest = TrimBlanks(rest);
        if (rest.empty() || rest.front() != '=') {
            return fail("expected '=' after the value name");
        }
        auto value = ParseData(TrimBlanks(rest.substr(1)));
        if (!value) {
            return fail("the data of \"" + name +
                        "\" is not \"text\", dword:, hex: or hex(type): in the usual form");
        }
        // When a name is repeated under a key, the later line's data wins.
        current->Set(name, *value);
    }
    return hive;
}

std::string SerializeHive(const Hive& hive) {
    std::string out(kHeader);
    out += "\n";
    // Keys without values are written too, so parents that Ensure created survive a round trip and
    // the key order stays the same.
    for (const auto& key : hive.keys) {
        out += "\n[";
        out += kRoot;
        out += "\\" + key.path + "]\n";
        for (const auto& [name, value] : key.values) {
            if (name.empty()) {
                out += "@";
            } else {
                AppendQuoted(out, name);
            }
            out += "=";
            AppendValue(out, value);
            out += "\n";
        }
    }
    return out;
}

}  // namespace ddns
