/*
 * Checks the curl command line and the standard input that UpdateCommandBuilder makes from a
 * configuration, a mode, a host, an address and a custom text. In the standard modes the
 * credentials travel as a config line on standard input, which "--config -" tells curl to read,
 * and the host goes into one quoted data argument. In custom mode the user's text follows the
 * program's name with its placeholders filled in, and there is no input. The last tests use texts
 * full of quotes and line breaks to see that each stays a single value.
 */
#include "core/update_command.h"

#include <gtest/gtest.h>

#include "core/command_line.h"

namespace ddns {
namespace {

constexpr const char* kUrl = "https://ddns.example/u/";

struct Case {
    const char* label;
    PostMode mode;
    bool script;
    const char* host;
    const char* address;
    const char* custom;
    UpdateCommand expected;
};

TEST(BuildUpdateCommand, BuildsTheCommandOfEachMode) {
    const std::string user = "user=\"bob:pw\"\n";
    // Placeholders match in either case and are filled only when the script is on; otherwise
    // "[IP]" stays as typed. The inserted address is not searched again, so an address of "[IP]"
    // turns "[Ip][iP]" into "[IP][IP]" and comes to an end. "[I[IP]P]" gives "[I1P]", and "[IP"
    // without its bracket is left alone. An empty address simply removes the placeholder.
    const Case cases[] = {
        {"default",
         PostMode::Default,
         false,
         "-",
         "",
         "",
         {"curl --silent --digest --config - --data \"hn=-\" https://ddns.example/u/", user}},
        {"specific with script",
         PostMode::SpecificHostname,
         true,
         "home&IP=1.2.3.4",
         "1.2.3.4",
         "",
         {"curl --silent --digest --config - --data \"hn=home&IP=1.2.3.4\" https://ddns.example/u/",
          user}},
        {"address with line break",
         PostMode::Default,
         true,
         "-&IP=1.2.3.4\r\n",
         "1.2.3.4\r\n",
         "",
         {"curl --silent --digest --config - --data \"hn=-&IP=1.2.3.4\r\n\" "
          "https://ddns.example/u/",
          user}},
        {"custom both cases",
         PostMode::CustomParameters,
         true,
         "-",
         "5.6.7.8",
         "-d ip=[IP]&x=[ip] u",
         {"curl -d ip=5.6.7.8&x=5.6.7.8 u", std::nullopt}},
        {"custom without script",
         PostMode::CustomParameters,
         false,
         "-",
         "5.6.7.8",
         "-d [IP]",
         {"curl -d [IP]", std::nullopt}},
        {"address holding the placeholder",
         PostMode::CustomParameters,
         true,
         "-",
         "[IP]",
         "[Ip][iP]",
         {"curl [IP][IP]", std::nullopt}},
        {"forced, empty address",
         PostMode::CustomParameters,
         true,
         "-",
         "",
         "a[IP]b",
         {"curl ab", std::nullopt}},
        {"empty custom text",
         PostMode::CustomParameters,
         true,
         "-",
         "1.2.3.4",
         "",
         {"curl ", std::nullopt}},
        {"partial placeholder",
         PostMode::CustomParameters,
         true,
         "-",
         "1",
         "[I[IP]P] [IP",
         {"curl [I1P] [IP", std::nullopt}},
    };
    UpdateCommandBuilder builder("curl", kUrl);
    for (const auto& c : cases) {
        ClientConfig config;
        config.FUsername = "bob";
        config.FPassword = "pw";
        config.chkCustomIPScript = c.script;
        EXPECT_EQ(builder.BuildUpdateCommand(config, c.mode, c.host, c.address, c.custom),
                  c.expected)
            << c.label;
    }
}

// With IPv6 ticked: curl speaks IPv4 in the standard modes, and "[IP6]" takes the IPv6 address
// in the custom text whether or not a script finds the IPv4 one.
TEST(BuildUpdateCommand, WithIpv6TickedCurlSpeaksIpv4AndTheCustomTextTakesIp6) {
    const std::string user = "user=\"bob:pw\"\n";
    // --ipv4 is added only in the standard modes, as the custom text brings its own options. The
    // two placeholders are independent: without a script "[IP]" stays while "[IP6]" is filled.
    const Case cases[] = {
        {"default",
         PostMode::Default,
         false,
         "-&IP6=2001:db8::1",
         "",
         "",
         {"curl --silent --ipv4 --digest --config - --data \"hn=-&IP6=2001:db8::1\" " +
              std::string(kUrl),
          user}},
        {"custom with script",
         PostMode::CustomParameters,
         true,
         "-",
         "5.6.7.8",
         "-d a=[IP]&b=[ip6]&c=[IP6]",
         {"curl -d a=5.6.7.8&b=2001:db8::1&c=2001:db8::1", std::nullopt}},
        {"custom without script",
         PostMode::CustomParameters,
         false,
         "-",
         "5.6.7.8",
         "-d a=[IP]&b=[IP6]",
         {"curl -d a=[IP]&b=2001:db8::1", std::nullopt}},
    };
    UpdateCommandBuilder builder("curl", kUrl);
    for (const auto& c : cases) {
        ClientConfig config;
        config.FUsername = "bob";
        config.FPassword = "pw";
        config.chkCustomIPScript = c.script;
        config.ipv6 = true;
        EXPECT_EQ(
            builder.BuildUpdateCommand(config, c.mode, c.host, c.address, c.custom, "2001:db8::1"),
            c.expected)
            << c.label;
        // The IPv6 address is still passed in, so these checks show that the setting decides and
        // not the presence of an address.
        config.ipv6 = false;
        const std::string unticked =
            builder.BuildUpdateCommand(config, c.mode, c.host, c.address, c.custom, "2001:db8::1")
                .commandLine;
        EXPECT_EQ(unticked.find("--ipv4"), std::string::npos) << c.label;
        if (c.mode == PostMode::CustomParameters) {
            EXPECT_NE(unticked.find("[IP6]"), std::string::npos) << c.label << ": left as it is";
        }
    }
}

TEST(BuildUpdateCommand, CredentialsStayOutOfTheCommandLineAndCannotAddOptions) {
    ClientConfig config;
    config.FUsername = "bob";
    // A raw line break would end the user line and make the rest, "url = ...", an option of its
    // own; a bare quote would close the value early.
    config.FPassword = "#a\"b\\c\nurl = \"file:///etc/passwd\"\r\td";
    UpdateCommandBuilder builder("curl.exe", kUrl);
    const UpdateCommand cmd = builder.BuildUpdateCommand(config, PostMode::Default, "-", "", "");
    EXPECT_EQ(cmd.commandLine.find("bob"), std::string::npos);
    EXPECT_EQ(cmd.commandLine.find("#a"), std::string::npos);
    // Quote, backslash, line feed, return and tab each become a two-character escape, which curl
    // turns back inside a quoted value. The "#" needs none there.
    EXPECT_EQ(*cmd.input, "user=\"bob:#a\\\"b\\\\c\\nurl = \\\"file:///etc/passwd\\\"\\r\\td\"\n");
    EXPECT_EQ(cmd.input->find('\n'), cmd.input->size() - 1) << "one line";
}

TEST(BuildUpdateCommand, AnAddressFromTheNetworkStaysOneDataArgument) {
    ClientConfig config;
    // The quote would end the data argument and turn the rest into options. The later backslash
    // before a quote matters as well: if only the quote were escaped, the two backslashes would
    // pair up and leave it free to close the argument.
    const std::string address = "1.2.3.4\" --output /tmp/x \\\" -k";
    UpdateCommandBuilder builder("curl", kUrl);
    const UpdateCommand cmd =
        builder.BuildUpdateCommand(config, PostMode::Default, "-&IP=" + address, address, "");
    // Split back into arguments instead of compared as text, since what counts is that the whole
    // address, quotes and backslash included, arrives as the one argument after --data.
    EXPECT_EQ(SplitCommandLine(cmd.commandLine),
              (std::vector<std::string>{"curl", "--silent", "--digest", "--config", "-", "--data",
                                        "hn=-&IP=" + address, kUrl}));
}

}  // namespace
}  // namespace ddns
