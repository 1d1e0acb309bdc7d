// Form bodies and queries (application/x-www-form-urlencoded).
#pragma once

#include <map>
#include <string>

namespace ddns::server {

// An application/x-www-form-urlencoded body or query: "+" is a blank, "%XX" a byte. A name
// given twice keeps its first value; an item without "=" is a name with an empty value.
std::map<std::string, std::string> ParseForm(const std::string& text);

}  // namespace ddns::server
