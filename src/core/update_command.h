#pragma once

#include <optional>
#include <string>

#include "settings/client_config.h"

namespace ddns {

// What RunCommand takes: a command line that never holds credentials, and the text for the
// child's standard input, which may hold the password and goes nowhere else.
struct UpdateCommand {
    std::string commandLine;
    std::optional<std::string> input;

    bool operator==(const UpdateCommand&) const = default;
};

class UpdateCommandBuilder {
public:
    // `tool` is the update tool's bare file name as the platform names it.
    UpdateCommandBuilder(std::string tool, std::string updateUrl)
        : tool_(std::move(tool)), updateUrl_(std::move(updateUrl)) {}

    // Reads the script box and the held credentials from `config`.
    UpdateCommand BuildUpdateCommand(const ClientConfig& config, PostMode mode,
                                     const std::string& hostText, const std::string& addressText,
                                     const std::string& customText) const;

private:
    std::string tool_;
    std::string updateUrl_;
};

// Replaces every "[IP]", in any letter case, in one pass from left to right.
std::string ReplaceIpPlaceholders(const std::string& text, const std::string& address);

// The value of curl's `user` option for its configuration syntax: in double quotes, with
// backslash, quote, line break, carriage return and tab escaped so the value cannot end the line.
std::string QuoteCurlConfigValue(const std::string& value);

}  // namespace ddns
