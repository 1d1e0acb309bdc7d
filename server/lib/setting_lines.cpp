// "name=value" lines, as the configuration files hold them.
#include "lib/setting_lines.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/ascii_text.h"

namespace ddns::server {

std::vector<std::pair<std::string, std::string>> ReadSettingLines(const std::string& text,
                                                                  const std::string& source) {
    std::vector<std::pair<std::string, std::string>> settings;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        // Trimming also takes the "\r" of Windows line ends. Skipped lines are counted too, so the
        // number in an error is the line's real place.
        line = std::string(TrimBlanks(line, " \t\r"));
        if (line.empty() || line[0] == '#')
            continue;
        // The first "=" splits, so a value may hold more of them: "a = b=c" gives "a" and "b=c".
        // An "=" in front leaves no name and is refused.
        const auto eq = line.find('=');
        if (eq == std::string::npos || eq == 0)
            throw std::runtime_error(source + ":" + std::to_string(number) +
                                     ": expected name=value");
        const std::string_view entry = line;
        settings.emplace_back(TrimBlanks(entry.substr(0, eq), " \t\r"),
                              TrimBlanks(entry.substr(eq + 1), " \t\r"));
    }
    return settings;
}

// An empty file gives an empty string; a file that cannot be opened throws.
std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace ddns::server
