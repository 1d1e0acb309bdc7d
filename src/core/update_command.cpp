#include "core/update_command.h"

#include "common/ascii_text.h"
#include "core/command_line.h"

namespace ddns {

std::string ReplaceIpPlaceholders(const std::string& text, const std::string& address) {
    static constexpr std::string_view kPlaceholder = "[IP]";
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool match = i + kPlaceholder.size() <= text.size();
        for (std::size_t k = 0; match && k < kPlaceholder.size(); ++k) {
            match = UpperAscii(text[i + k]) == kPlaceholder[k];
        }
        if (match) {
            out += address;
            i += kPlaceholder.size();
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
                                                       const std::string& customText) const {
    if (mode == PostMode::CustomParameters) {
        const std::string params =
            config.chkCustomIPScript ? ReplaceIpPlaceholders(customText, addressText) : customText;
        return {tool_ + " " + params, std::nullopt};
    }
    // The body is quoted by the Windows rules, so an address text from the network reaches
    // curl as one argument, unchanged, whatever quotes or backslashes it holds.
    return {tool_ + " --silent --digest --config - --data " + QuoteArgument("hn=" + hostText) +
                " " + updateUrl_,
            "user=" + QuoteCurlConfigValue(config.FUsername + ":" + config.FPassword) + "\n"};
}

}  // namespace ddns
