// What the zone's own servers say of the record, judged against what was delivered.
#include "core/dns_verdict.h"

#include <algorithm>

namespace ddns {
namespace {

// Compares as plain text, so a record matches only when both sides spell the address the same way.
bool Shows(const ServerAnswer& server, const std::string& address) {
    return std::find(server.addresses.begin(), server.addresses.end(), address) !=
           server.addresses.end();
}

std::string Shown(const ServerAnswer& server) {
    return server.addresses.empty() ? "none" : server.addresses.front();
}

// A higher rank is worse, and only the order counts. Drift and Refused share 5, so neither
// displaces the other in Worse.
int Rank(DnsState state) {
    switch (state) {
        case DnsState::Drift:
        case DnsState::Refused:
            return 5;
        case DnsState::NoAnswer:
            return 4;
        case DnsState::Waiting:
            return 3;
        case DnsState::NotVerified:
            return 2;
        case DnsState::InDns:
            return 1;
        case DnsState::Unasked:
            break;
    }
    return 0;
}

}  // namespace

DnsVerdict Judge(const ZoneAnswer& zone, const std::string& delivered,
                 std::chrono::seconds sinceDelivery) {
    // The pointers reach into `zone.servers`, so they hold only while `zone` does. Servers that
    // did not answer count neither for nor against the delivery.
    std::vector<const ServerAnswer*> answered;
    for (const ServerAnswer& server : zone.servers) {
        if (server.answered) {
            answered.push_back(&server);
        }
    }
    // Without this return, zero showing out of zero answered would pass below as InDns.
    if (answered.empty()) {
        return {DnsState::NoAnswer, {}};
    }
    // The primary gets no grace time: if it answers without the delivered address, that is Drift
    // at once, even when secondaries show it.
    for (const ServerAnswer* server : answered) {
        if (server->primary && !Shows(*server, delivered)) {
            return {DnsState::Drift, Shown(*server)};
        }
    }
    const auto showing = std::count_if(answered.begin(), answered.end(),
                                       [&](const ServerAnswer* s) { return Shows(*s, delivered); });
    // Past this check at least one answering server lacks the address, so the search below finds
    // one and may be dereferenced.
    if (showing == static_cast<long>(answered.size())) {
        return {DnsState::InDns, {}};
    }
    // The others lag, or all of them show what another sent: a secondary catches up within the
    // zone's refresh time, and what none of them shows is no lag.
    const ServerAnswer* other =
        *std::find_if(answered.begin(), answered.end(),
                      [&](const ServerAnswer* s) { return !Shows(*s, delivered); });
    // With a refresh of 3600 seconds and two of three servers showing the address, the verdict is
    // Waiting up to and including 3600 seconds, and Drift from 3601.
    if (showing > 0 && sinceDelivery <= zone.refresh) {
        return {DnsState::Waiting, {}};
    }
    return {DnsState::Drift, Shown(*other)};
}

// On equal ranks `a` is kept, with its `shows`.
DnsVerdict Worse(const DnsVerdict& a, const DnsVerdict& b) {
    return Rank(b.state) > Rank(a.state) ? b : a;
}

std::optional<std::string> VerifiedName(const ClientConfig& config) {
    std::string name = config.edtHostname;
    // Trailing dots go before the dot test, so "host." becomes "host" and names nothing to verify.
    while (!name.empty() && name.back() == '.') {
        name.pop_back();
    }
    if (!config.rbDefaultHostname || name.find('.') == std::string::npos ||
        name.find_first_of(" \t&=?/\\,") != std::string::npos) {
        return std::nullopt;
    }
    return name;
}

std::string DnsStateText(const DnsVerdict& verdict) {
    switch (verdict.state) {
        case DnsState::NotVerified:
            return "not verified";
        case DnsState::InDns:
            return "in DNS";
        case DnsState::Waiting:
            return "waiting for DNS";
        case DnsState::Drift:
            return "DNS shows " + verdict.shows + ": sent again";
        case DnsState::NoAnswer:
            return "DNS servers not answering";
        case DnsState::Refused:
            return "refused";
        case DnsState::Unasked:
            break;
    }
    return {};
}

}  // namespace ddns
