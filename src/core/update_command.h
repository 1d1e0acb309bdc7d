// The update's curl command line and the credentials for its standard input.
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

    // Reads the script box, the IPv6 box and the held credentials from `config`. With IPv6
    // ticked, curl speaks IPv4 in the standard modes, so the service sees the IPv4 address as
    // the caller's, and "[IP6]" in the custom text becomes `ipv6Text`.
    UpdateCommand BuildUpdateCommand(const ClientConfig& config, PostMode mode,
                                     const std::string& hostText, const std::string& addressText,
                                     const std::string& customText,
                                     const std::string& ipv6Text = {}) const;

private:
    std::string tool_;
    std::string updateUrl_;
};

// Replaces every "[IP]" by `address` and every "[IP6]" by `ipv6`, each only when given, in any
// letter case, in one pass from left to right: nothing inserted is replaced again.
std::string ReplaceIpPlaceholders(const std::string& text,
                                  const std::optional<std::string>& address,
                                  const std::optional<std::string>& ipv6 = std::nullopt);

// The value of curl's `user` option for its configuration syntax: in double quotes, with
// backslash, quote, line break, carriage return and tab escaped so the value cannot end the line.
std::string QuoteCurlConfigValue(const std::string& value);

}  // namespace ddns
