// What the zone's own servers show, judged against what was delivered; and the name asked for.
#include "core/dns_verdict.h"

#include <gtest/gtest.h>

namespace ddns::test {
namespace {

using namespace std::chrono_literals;

// Checks two decisions by tables of cases: the state and the shown address that Judge gives for a
// set of server answers, and the host name that VerifiedName lets through. Shows builds an answer
// that arrived, while a default ServerAnswer stands for a server that stayed silent. Each row has
// a label or host that names it in a failure.
ServerAnswer Shows(std::vector<std::string> addresses, bool primary = false) {
    return {.answered = true, .primary = primary, .addresses = std::move(addresses)};
}

TEST(DnsVerdict, TheZonesServersAreJudgedAgainstTheDelivery) {
    const ServerAnswer silent{};
    struct Case {
        const char* label;
        std::vector<ServerAnswer> servers;
        std::chrono::seconds since;
        DnsState state;
        // Empty in these rows unless the state is Drift; a server that answers without any address
        // is shown as "none".
        std::string shows;
    };
    const Case cases[] = {
        {"all show it",
         {Shows({"203.0.113.7"}, true), Shows({"203.0.113.7"})},
         1s,
         DnsState::InDns,
         ""},
        {"one of several addresses",
         {Shows({"198.51.100.1", "203.0.113.7"})},
         1s,
         DnsState::InDns,
         ""},
        {"a silent one is passed over", {silent, Shows({"203.0.113.7"})}, 1s, DnsState::InDns, ""},
        {"none answers", {silent, silent}, 1s, DnsState::NoAnswer, ""},
        {"a secondary lags within the refresh time",
         {Shows({"203.0.113.7"}, true), Shows({"198.51.100.1"})},
         60s,
         DnsState::Waiting,
         ""},
        {"... and past it",
         {Shows({"203.0.113.7"}, true), Shows({"198.51.100.1"})},
         7200s,
         DnsState::Drift,
         "198.51.100.1"},
        {"the primary shows another",
         {Shows({"203.0.113.7"}), Shows({"198.51.100.1"}, true)},
         1s,
         DnsState::Drift,
         "198.51.100.1"},
        {"all agree on another",
         {Shows({"198.51.100.1"}), Shows({"198.51.100.1"})},
         1s,
         DnsState::Drift,
         "198.51.100.1"},
        {"the record is gone", {Shows({}, true)}, 1s, DnsState::Drift, "none"},
    };
    for (const Case& c : cases) {
        // The refresh time is 3600 s in each row. A lagging secondary gives Waiting at 60 s and
        // Drift at 7200 s, while a primary with another address, or servers that all agree on
        // another, give Drift after 1 s.
        const DnsVerdict verdict = Judge({c.servers, 3600s}, "203.0.113.7", c.since);
        EXPECT_EQ(verdict.state, c.state) << c.label;
        EXPECT_EQ(verdict.shows, c.shows) << c.label;
    }
}

TEST(DnsVerdict, OnlyAFullHostNameIsAsked) {
    struct Case {
        bool specificHost;
        const char* host;
        std::optional<std::string> name;
    };
    // A trailing dot is dropped. A name without an inner dot, an empty one and one holding `&` or
    // `=` give no name.
    const Case cases[] = {
        {true, "home.dyn.example", "home.dyn.example"},
        {true, "home.dyn.example.", "home.dyn.example"},
        {true, "home", std::nullopt},
        {true, "", std::nullopt},
        {true, "a.example&x=1", std::nullopt},
        {false, "home.dyn.example", std::nullopt},
    };
    for (const Case& c : cases) {
        ClientConfig config;
        // The host name counts only under rbDefaultHostname; with rbDefault the same valid name
        // gives nothing.
        config.SetPostButton(c.specificHost ? PostButton::rbDefaultHostname : PostButton::rbDefault,
                             true);
        config.edtHostname = c.host;
        EXPECT_EQ(VerifiedName(config), c.name) << c.host;
    }
}

}  // namespace
}  // namespace ddns::test
