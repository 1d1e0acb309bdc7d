// "name=value" lines, as the configuration files hold them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ddns::server {

// "name=value" lines; blank lines and lines starting with "#" are skipped, blanks around the
// name and the value dropped. Throws std::runtime_error naming the first line without "=".
std::vector<std::pair<std::string, std::string>> ReadSettingLines(const std::string& text,
                                                                  const std::string& source);

// The whole of a small text file; throws std::runtime_error when it cannot be read.
std::string ReadTextFile(const std::string& path);

}  // namespace ddns::server
