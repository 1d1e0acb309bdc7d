// "/nic/update": the update protocol of routers and common dynamic DNS clients, a query
// ("hostname", "myip", "myipv6") with Basic login, answered in the words they know ("good",
// "nochg", "badauth", "abuse", "911", …), one line a host.
#include <chrono>

#include "lib/endpoints.h"
#include "lib/form.h"
#include "lib/given_address.h"
#include "lib/host_name.h"

namespace ddns::server {
namespace {

ServiceResponse Abuse(const std::string& what, std::chrono::seconds wait, LogFacts log) {
    log.result = "abuse: " + what + " limited";
    ServiceResponse refusal = TextAnswer(429, "abuse\n", log);
    refusal.headers.emplace_back("Retry-After", std::to_string(wait.count()));
    return refusal;
}

ServiceResponse BadAuth(const ServiceCore& core, LogFacts log) {
    log.result = "badauth";
    ServiceResponse refusal = TextAnswer(401, "badauth\n", std::move(log));
    refusal.headers.emplace_back(
        "WWW-Authenticate", "Basic realm=\"" + core.settings().realm + "\", charset=\"UTF-8\"");
    return refusal;
}

// The hosts ("hostname", comma-separated) and the addresses: "myip" (one address, or an IPv4
// and an IPv6 one separated by a comma) and "myipv6"; where no address is given, the caller's,
// for its family. The refusal when the query is wrong.
std::optional<ServiceResponse> ReadQuery(const ServiceCore& core, const ServiceRequest& request,
                                         std::vector<std::string>& hosts, HostAddresses& addresses,
                                         LogFacts& log) {
    const auto query = ParseForm(request.query);
    const auto hostname = query.find("hostname");
    const auto myip = query.find("myip");
    const auto myipv6 = query.find("myipv6");
    bool wellFormed = true;
    std::string given;
    if (myip != query.end() && !myip->second.empty()) {
        given = WithoutTrailingBreak(myip->second);
        const auto comma = given.find(',');
        wellFormed = AddAddress(given.substr(0, comma), addresses) &&
                     (comma == std::string::npos || AddAddress(given.substr(comma + 1), addresses));
    }
    if (myipv6 != query.end() && !myipv6->second.empty()) {
        const std::string address = WithoutTrailingBreak(myipv6->second);
        given += (given.empty() ? "" : ",") + address;
        // The same address in both fields is one address, as some routers send it.
        wellFormed = wellFormed && IsIpv6Address(address) &&
                     (addresses.ipv6 == address || AddAddress(address, addresses));
    }
    if (myip == query.end() || myip->second.empty())
        AddAddress(log.client, addresses);  // not when myipv6 gave its family already
    log.hosts = hostname == query.end() ? std::string{} : hostname->second;
    log.address = wellFormed ? addresses.Text(",") : given;
    if (hostname != query.end()) {
        std::size_t start = 0;
        while (start <= hostname->second.size()) {
            auto end = hostname->second.find(',', start);
            if (end == std::string::npos)
                end = hostname->second.size();
            hosts.push_back(hostname->second.substr(start, end - start));
            start = end + 1;
        }
    }
    if (hosts.empty() || (hosts.size() == 1 && hosts[0].empty())) {
        log.result = "notfqdn";
        return TextAnswer(200, "notfqdn\n", log);
    }
    if (hosts.size() > core.settings().maxHostsPerRequest) {
        log.result = "numhost";
        return TextAnswer(200, "numhost\n", log);
    }
    if (!wellFormed || addresses.Text().empty()) {
        log.result = "badip";
        return TextAnswer(200, "badip\n", log);
    }
    return std::nullopt;
}

// One answer line a host, in the order asked.
ServiceResponse ApplyHosts(ServiceCore& core, const Account& account,
                           const std::vector<std::string>& hosts, const HostAddresses& addresses,
                           LogFacts log) {
    const std::string address = addresses.Text(",");
    std::string body;
    std::string results;
    for (const std::string& name : hosts) {
        std::string line;
        std::string logged;
        const std::string host = CanonicalHostName(name);
        if (!IsFullyQualifiedHostName(name)) {
            line = "notfqdn";
        } else if (!account.Owns(host)) {
            line = "nohost";  // another account's host is not named as such
        } else {
            const UpdateOutcome outcome = core.records().Apply(host, addresses);
            if (outcome.kind == UpdateOutcome::Kind::Changed) {
                line = "good " + address;
            } else if (outcome.kind == UpdateOutcome::Kind::Unchanged) {
                line = "nochg " + address;
            } else {
                line = "911";
                logged = "911: " + outcome.detail;
            }
        }
        body += line + "\n";
        results += (results.empty() ? "" : ", ") + (logged.empty() ? line : logged);
    }
    log.result = results;
    return TextAnswer(200, body, log);
}

}  // namespace

// login, limits, the query, the change, the answer
ServiceResponse RouterUpdate(ServiceCore& core, const ServiceRequest& request) {
    return core.Guarded(
        request,
        [&](LogFacts& log) {
            const Login login = core.logins().Basic(request, SourceOf(log.client));
            if (login.verdict != Login::Verdict::Missing)
                log.account = login.user;
            if (login.verdict == Login::Verdict::Blocked)
                return Abuse("failed logins", login.wait, log);
            if (login.verdict != Login::Verdict::Good)
                return BadAuth(core, log);
            if (auto wait = core.TakeUpdate(login.user))
                return Abuse("updates", *wait, log);
            std::vector<std::string> hosts;
            HostAddresses addresses;
            if (auto refusal = ReadQuery(core, request, hosts, addresses, log))
                return *refusal;
            return core.Applied(request, hosts, [&] {
                return ApplyHosts(core, *login.account, hosts, addresses, log);
            });
        },
        [](const std::string&, LogFacts log) { return TextAnswer(503, "911\n", std::move(log)); });
}

}  // namespace ddns::server
