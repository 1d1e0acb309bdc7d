// "/u/": the desktop client's update, a form ("hn", "IP", "IP6") posted with digest login,
// answered "OK …" or with an "ERROR: …" line.
#include <chrono>

#include "lib/endpoints.h"
#include "lib/form.h"
#include "lib/given_address.h"
#include "lib/host_name.h"
#include "lib/printable.h"
#include "lib/throttled.h"

namespace ddns::server {
namespace {

ServiceResponse Challenge(ServiceCore& core, const std::string& body, bool stale, LogFacts log) {
    ServiceResponse response = TextAnswer(401, body, std::move(log));
    // One nonce serves the whole answer: with two algorithms configured, the client sees two
    // WWW-Authenticate headers that differ in the algorithm alone, and answers one of them.
    const std::string nonce = core.logins().NewNonce();
    // The preferred algorithm first: a client takes the first one it knows.
    for (DigestAlgorithm algorithm : core.settings().algorithms) {
        // By RFC 7616, stale=true tells the client that only the nonce was too old, so it may
        // repeat the request with the new nonce without asking the user for the password again.
        response.headers.emplace_back(
            "WWW-Authenticate",
            std::string("Digest realm=\"") + core.settings().realm +
                "\", qop=\"auth\", algorithm=" + DigestAlgorithmName(algorithm) + ", nonce=\"" +
                nonce + "\"" + (stale ? ", stale=true" : ""));
    }
    return response;
}

// The refusal of a login that is not good.
ServiceResponse Refused(ServiceCore& core, const Login& login, LogFacts log) {
    switch (login.verdict) {
        case Login::Verdict::Missing:
            log.result = "login required";
            return Challenge(core, "ERROR: login required\n", false, log);
        // The one refusal here that hands out no new nonce: the client is told to wait, not to log
        // in again at once.
        case Login::Verdict::Blocked:
            return Throttled("failed logins", login.wait, log);
        case Login::Verdict::Stale:
            log.result = "stale nonce";
            return Challenge(core, "ERROR: the login has expired; log in again\n", true, log);
        // A new nonce is offered, but without the stale mark, which is kept for the expired login
        // above.
        case Login::Verdict::Replayed:
            log.result = "replayed login";
            return Challenge(core, "ERROR: this login was used before\n", false, log);
        // DigestUpdate passes no Good login here; the case is listed so that the switch names
        // every verdict it handles, and both leave for the common answer below.
        case Login::Verdict::Bad:
        case Login::Verdict::Good:
            break;
    }
    log.result = "bad login";
    return Challenge(core, "ERROR: bad login for account '" + Printable(login.user, 64) + "'\n",
                     false, log);
}

// The host and addresses of the form: "hn" ("-" for the account's first host), "IP" (either
// family) and "IP6"; where no address is given, the caller's, for its family. An error line
// when the form is wrong.
std::optional<ServiceResponse> ReadForm(const ServiceRequest& request, const Account& account,
                                        std::string& host, HostAddresses& addresses,
                                        LogFacts& log) {
    const auto form = ParseForm(request.body);
    const auto hn = form.find("hn");
    if (hn == form.end() || hn->second.empty()) {
        log.result = "no host";
        // A wrong form is answered with status 200 and an "ERROR:" line, so the client has to read
        // the body; 401 is kept for logins and 503 for failures of the service.
        return TextAnswer(200, "ERROR: no host name given (hn)\n", log);
    }
    host = hn->second == "-" ? account.hosts.front() : hn->second;
    log.hosts = host;
    if (!IsFullyQualifiedHostName(host)) {
        log.result = "not a host name";
        return TextAnswer(
            200, "ERROR: '" + Printable(host, 255) + "' is not a fully qualified host name\n", log);
    }
    // Owns compares canonical names, so the conversion comes first. The log keeps the host as the
    // client wrote it.
    host = CanonicalHostName(host);
    if (!account.Owns(host)) {
        log.result = "not the account's host";
        return TextAnswer(200,
                          "ERROR: '" + host + "' is not a host of account '" +
                              Printable(account.name, 64) + "'\n",
                          log);
    }
    const auto ip = form.find("IP");
    const auto ip6 = form.find("IP6");
    if (ip != form.end()) {
        const std::string address = WithoutTrailingBreak(ip->second);
        log.address = address;
        // Nothing has been added yet, so a refusal here cannot mean that the family is taken, only
        // that the text is no address.
        if (!AddAddress(address, addresses)) {
            log.result = "malformed address";
            return TextAnswer(200, "ERROR: malformed address '" + Printable(address) + "'\n", log);
        }
    }
    if (ip6 != form.end()) {
        const std::string address = WithoutTrailingBreak(ip6->second);
        log.address = addresses.Text(",") + (addresses.ipv4.empty() ? "" : ",") + address;
        // "IP" takes either family, "IP6" only this one. Checking it first also leaves a single
        // meaning for a failure of AddAddress below: "IP" was already an IPv6 address, as with
        // IP=2001:db8::1 and IP6=2001:db8::2.
        if (!IsIpv6Address(address)) {
            log.result = "malformed address";
            return TextAnswer(200, "ERROR: malformed IPv6 address '" + Printable(address) + "'\n",
                              log);
        }
        if (!AddAddress(address, addresses)) {
            log.result = "two IPv6 addresses";
            return TextAnswer(200, "ERROR: two IPv6 addresses given (IP and IP6)\n", log);
        }
    }
    if (ip == form.end())
        AddAddress(log.client, addresses);  // not when IP6 gave its family already
    log.address = addresses.Text(",");
    // Reached with nothing only when the form gave no address and the caller's own was not taken,
    // which is why the message names the caller's.
    if (addresses.Text().empty()) {
        log.result = "malformed address";
        return TextAnswer(200, "ERROR: malformed address '" + Printable(log.client) + "'\n", log);
    }
    return std::nullopt;
}

// `log` is this function's own copy, which the step below changes by reference before each answer
// copies it.
ServiceResponse Apply(ServiceCore& core, const ServiceRequest& request, const std::string& host,
                      const HostAddresses& addresses, LogFacts log) {
    const std::string address = addresses.Text();
    return core.Applied(request, {host}, [&] {
        const UpdateOutcome outcome = core.records().Apply(host, addresses);
        switch (outcome.kind) {
            case UpdateOutcome::Kind::Changed:
                log.result = "good";
                return TextAnswer(200, "OK " + host + " " + address + "\n", log);
            case UpdateOutcome::Kind::Unchanged:
                log.result = "nochg";
                return TextAnswer(200, "OK " + host + " " + address + " (no change)\n", log);
            // Leaves the switch, so the failure's answer also ends the function for any other
            // value and every path returns one.
            case UpdateOutcome::Kind::Failed:
                break;
        }
        log.result = "failed: " + outcome.detail;
        return TextAnswer(503, "ERROR: " + outcome.detail + "; try again later\n", log);
    });
}

}  // namespace

// login, limits, the form, the change, the answer
ServiceResponse DigestUpdate(ServiceCore& core, const ServiceRequest& request) {
    return core.Guarded(
        request,
        [&](LogFacts& log) {
            const Login login = core.logins().Digest(request, SourceOf(log.client));
            if (login.verdict != Login::Verdict::Missing)
                log.account = login.user;
            // Has to come before the form is read: the account is dereferenced there, and only a
            // Good login gets that far.
            if (login.verdict != Login::Verdict::Good)
                return Refused(core, login, log);
            // Charged before the form is looked at, so a request with a wrong form counts against
            // the limit too.
            if (auto wait = core.TakeUpdate(login.user))
                return Throttled("updates", *wait, log);
            std::string host;
            HostAddresses addresses;
            // `host` and `addresses` are complete only when no refusal comes back; a refusal may
            // leave them half filled.
            if (auto refusal = ReadForm(request, *login.account, host, addresses, log))
                return *refusal;
            return Apply(core, request, host, addresses, std::move(log));
        },
        [](const std::string& why, LogFacts log) {
            return TextAnswer(503, "ERROR: " + why + "; try again later\n", std::move(log));
        });
}

}  // namespace ddns::server
