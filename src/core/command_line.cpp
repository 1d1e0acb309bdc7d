// Windows command-line rules: splitting and quoting arguments.
#include "core/command_line.h"

namespace ddns {
namespace {

// Splits a command line into arguments and quotes a single argument so that the split restores it.
// The program name is read first by its own simpler rule, then each argument is built by counting
// runs of backslashes, whose meaning depends on whether a quote follows. Both directions must keep
// the same backslash rule.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> args;
    std::size_t i = 0;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    if (i == line.size()) {
        return args;
    }

    // The program name: no escapes at all.
    std::string program;
    if (line[i] == '"') {
        const auto close = line.find('"', i + 1);
        // Without a closing quote the name takes the rest of the line.
        program = line.substr(i + 1, close == line.npos ? line.npos : close - i - 1);
        i = close == line.npos ? line.size() : close + 1;
    } else {
        while (i < line.size() && !IsBlank(line[i]))
            program.push_back(line[i++]);
    }
    args.push_back(std::move(program));

    while (true) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        if (i == line.size()) {
            return args;
        }
        std::string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || !IsBlank(line[i]))) {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                // Three backslashes and a quote give one backslash and a literal quote; two give
                // one backslash and switch quoting.
                arg.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    arg.push_back('"');
                } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    arg.push_back('"');
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                // With no quote after them, backslashes stand for themselves. The run may have
                // stopped at the end or at an unquoted blank, so both are checked again before a
                // character is taken.
                arg.append(backslashes, '\\');
                if (i < line.size() && (quoted || !IsBlank(line[i]))) {
                    arg.push_back(line[i++]);
                }
            }
        }
        // Added even when empty, so a pair of quotes alone passes an empty argument.
        args.push_back(std::move(arg));
    }
}

std::string QuoteArgument(std::string_view argument) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote itself escaped.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        // Only backslashes directly before a quote count, so each other character starts a new
        // run.
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, '\\');  // they stand before the closing quote
    out.push_back('"');
    return out;
}

}  // namespace ddns
