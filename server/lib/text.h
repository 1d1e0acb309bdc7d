#pragma once

#include <string>

namespace ddns::server {

// Without blanks, tabs and carriage returns at either end.
std::string Trim(const std::string& text);

// ASCII letters in lower case; other bytes as they are.
std::string LowerAscii(const std::string& text);

}  // namespace ddns::server
