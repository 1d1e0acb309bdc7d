// The update's curl command line and the credentials for its standard input.
#include "core/update_command.h"

#include "common/ascii_text.h"
#include "core/command_line.h"

namespace ddns {

namespace {

// Builds the curl command line for one update and, outside the custom mode, the text for its
// standard input. BuildUpdateCommand branches on the mode: custom parameters go through
// ReplaceIpPlaceholders and follow the tool name, while the other modes post the host text and
// pass the credentials through QuoteCurlConfigValue. PlaceholderAt folds only the text to upper
// case, so the placeholder itself must be given in upper case, and its length test keeps the
// comparison inside the text.
bool PlaceholderAt(const std::string& text, std::size_t at, std::string_view placeholder) {
    bool match = at + placeholder.size() <= text.size();
    for (std::size_t k = 0; match && k < placeholder.size(); ++k) {
        match = UpperAscii(text[at + k]) == placeholder[k];
    }
    return match;
}

}  // namespace

std::string ReplaceIpPlaceholders(const std::string& text,
                                  const std::optional<std::string>& address,
                                  const std::optional<std::string>& ipv6) {
    static constexpr std::string_view kIpv4 = "[IP]";
    static constexpr std::string_view kIpv6 = "[IP6]";
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (address && PlaceholderAt(text, i, kIpv4)) {
            out += *address;
            i += kIpv4.size();
        } else if (ipv6 && PlaceholderAt(text, i, kIpv6)) {
            out += *ipv6;
            i += kIpv6.size();
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

std::string QuoteCurlConfigValue(const std::string& value) {
    std::string out = "\"";
    for (char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

UpdateCommand UpdateCommandBuilder::BuildUpdateCommand(const ClientConfig& config, PostMode mode,
                                                       const std::string& hostText,
                                                       const std::string& addressText,
                                                       const std::string& customText,
                                                       const std::string& ipv6Text) const {
    if (mode == PostMode::CustomParameters) {
        // An unticked box passes nullopt, which leaves its placeholder in the text as typed.
        const std::string params = ReplaceIpPlaceholders(
            customText, config.chkCustomIPScript ? std::optional(addressText) : std::nullopt,
            config.ipv6 ? std::optional(ipv6Text) : std::nullopt);
        // The parameters are not quoted, so they can hold several arguments; no credentials are
        // added in this mode.
        return {tool_ + " " + params, std::nullopt};
    }
    // The body is quoted by the Windows rules, so an address text from the network reaches
    // curl as one argument, unchanged, whatever quotes or backslashes it holds.
    return {tool_ + " --silent" + (config.ipv6 ? " --ipv4" : "") + " --digest --config - --data " +
                QuoteArgument("hn=" + hostText) + " " + updateUrl_,
            "user=" + QuoteCurlConfigValue(config.FUsername + ":" + config.FPassword) + "\n"};
}

}  // namespace ddns
