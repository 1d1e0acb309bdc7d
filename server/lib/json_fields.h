// JSON objects of string fields, read strictly.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ddns::server {

// The fields of a JSON object whose values are all strings, such as {"fqdn": "…", "value":
// "…"}; nullopt for anything else (another value type, a repeated name, text after the object,
// text that is not UTF-8). Strings come back unescaped.
std::optional<std::map<std::string, std::string>> ParseStringFields(const std::string& text);

}  // namespace ddns::server
