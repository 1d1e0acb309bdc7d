// The text of the local channel between the engine and its faces: "name=value" lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ddns {

// `value` up to `limit` bytes, cut before a UTF-8 character rather than inside one.
std::string_view CutOnCharacter(std::string_view value, std::size_t limit);
// A value escapes backslash, line feed and carriage return with a backslash.
std::string Escaped(std::string_view value);
// nullopt for an escape the channel does not know.
std::optional<std::string> Unescaped(std::string_view value);
// A whole decimal number within [low, high]; nullopt for anything else.
std::optional<long long> Number(std::string_view text, long long low, long long high);
// Appends the line "name=value", the value escaped.
void Field(std::string& out, std::string_view name, std::string_view value);
// The name and the value of a "name=value" line; nullopt when it is not one.
std::optional<std::pair<std::string_view, std::string>> ParseField(std::string_view line);

}  // namespace ddns
