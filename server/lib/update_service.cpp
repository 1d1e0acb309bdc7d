/*
 * Answers the service's HTTP requests: the address echo, digest-signed updates, router updates and
 * ACME challenges. Each request that changes DNS runs inside Guarded and passes the same stages in
 * order: login, the account's update limit, reading the request, then the change under the hosts'
 * locks. A stage that refuses returns a finished answer, which ends the request; an empty Refusal
 * lets it go on. The stages share a Caller and a LogFacts, filled as facts become known, so a
 * refusal logs what was known by then. Nonces, limits and host locks are shared by all requests.
 */
#include "lib/update_service.h"

#include <sodium.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "lib/form.h"
#include "lib/host_name.h"
#include "lib/json_fields.h"

namespace ddns::server {
namespace {

constexpr const char* kTextType = "text/plain; charset=utf-8";

std::string TryAgainText(std::chrono::seconds wait) {
    return "try again in " + std::to_string(wait.count()) + " s";
}

// A script's output ends in a line break, on Windows with blanks before it.
std::string WithoutTrailingBreak(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '\t'))
        text.pop_back();
    return text;
}

bool IsAddress(const std::string& text) {
    return IsIpv4Address(text) || IsIpv6Address(text);
}

// Gives `text` to its family; false when it is no address or its family has one already.
bool AddAddress(const std::string& text, HostAddresses& addresses) {
    // Anything that is not IPv4 picks the IPv6 slot for now; the IsAddress check below turns
    // non-addresses away before the slot is written.
    std::string& slot = IsIpv4Address(text) ? addresses.ipv4 : addresses.ipv6;
    if (!IsAddress(text) || !slot.empty())
        return false;
    slot = text;
    return true;
}

// "user:password" from "Authorization: Basic ..."; false when the header is not that.
bool DecodeBasic(const std::string& header, std::string& user, std::string& password) {
    constexpr std::string_view kScheme = "Basic ";
    if (!header.starts_with(kScheme))
        return false;
    const std::string encoded = header.substr(kScheme.size());
    // Base64 decodes to fewer bytes than it has characters (4 give 3), so the encoded size is room
    // enough; `length` then cuts the string to what was written.
    std::string decoded(encoded.size(), '\0');
    std::size_t length = 0;
    // With a null end pointer the decoder refuses text it cannot read to the end, instead of
    // returning the part before the bad character.
    if (sodium_init() < 0 ||
        sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(),
                          encoded.data(), encoded.size(), " ", &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    decoded.resize(length);
    // The first colon splits, so a password may hold colons: "ann:a:b" gives "ann" and "a:b".
    // `user` and `password` are written only on success.
    const auto colon = decoded.find(':');
    if (colon == std::string::npos)
        return false;
    user = decoded.substr(0, colon);
    password = decoded.substr(colon + 1);
    return true;
}

// Text a TXT record can hold as one string, as ACME's values are (base64url).
bool IsChallengeValue(const std::string& value) {
    // 255 bytes is the most one TXT string can hold, as its length is a single byte. Quote,
    // backslash and semicolon have a meaning of their own in zone text; bytes from 0x80 fail one
    // of the two bounds whether char is signed or not.
    return !value.empty() && value.size() <= 255 &&
           std::all_of(value.begin(), value.end(), [](char c) {
               return c > ' ' && c < 0x7F && c != '"' && c != '\\' && c != ';';
           });
}

// An account no one can log in to: its password is random and never kept. Its slow verifier
// is made once a process.
Account Stranger(const std::string& realm) {
    static const Account made = [] {
        unsigned char secret[24];
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium cannot start");
        randombytes_buf(secret, sizeof secret);
        return MakeAccount("-", "-", std::string(reinterpret_cast<char*>(secret), sizeof secret),
                           {"stranger.invalid"});
    }();
    // The copy gets the service's realm because LogInDigest compares realms before it computes a
    // response: with another realm an unknown name would skip that work, unlike a wrong password.
    Account account = made;
    account.realm = realm;
    return account;
}

}  // namespace

std::string ServiceRequest::Header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string{} : it->second;
}

// `limit` counts written bytes and is checked before each character, so an escape of 4 may end up
// to 3 past it, and "..." comes on top. With limit 4, "abc" and two line breaks give "abc\x0a...".
// Backslash is escaped too, so a "\x" in the result comes from an escape made here.
std::string Printable(const std::string& text, std::size_t limit) {
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (out.size() >= limit) {
            out += "...";
            break;
        }
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

// Each store passed in is taken over; one left null is replaced by memory of this process, so an
// instance may share some and not others. The replacements read settings_, not the parameter,
// which has been moved from, so settings_ must be declared before them. The stranger is made here
// too, so no login waits for its slow verifier.
UpdateService::UpdateService(ServiceSettings settings, AccountsSource accounts,
                             RecordUpdater& records, RequestLog* log, ClockSource clock,
                             SharedStores shared)
    : settings_(std::move(settings)),
      accounts_(std::move(accounts)),
      records_(records),
      log_(log),
      clock_(std::move(clock)),
      nonces_(shared.nonces
                  ? std::move(shared.nonces)
                  : std::make_unique<NonceStore>(settings_.nonceLifetime, settings_.nonceCapacity)),
      updates_(shared.updates ? std::move(shared.updates)
                              : std::make_unique<RateLimiter>(settings_.updates)),
      loginFailures_(shared.loginFailures ? std::move(shared.loginFailures)
                                          : std::make_unique<RateLimiter>(settings_.loginFailures)),
      sourceFailures_(shared.sourceFailures
                          ? std::move(shared.sourceFailures)
                          : std::make_unique<RateLimiter>(settings_.sourceFailures)),
      stranger_(Stranger(settings_.realm)) {}

std::string UpdateService::Client(const ServiceRequest& request) const {
    return settings_.proxies.ClientAddress(request.peer, request.Header("x-forwarded-for"));
}

ServiceResponse UpdateService::Echo(const ServiceRequest& request) const {
    ServiceResponse response;
    response.body = Client(request);
    // "no-store" keeps caches from handing one caller the address of another, or an old one. The
    // body is the bare address, with no line break.
    response.headers = {{"Content-Type", kTextType}, {"Cache-Control", "no-store"}};
    response.log.client = response.body;
    response.log.result = "echo";
    return response;
}

ServiceResponse UpdateService::Guarded(Protocol protocol, const ServiceRequest& request,
                                       const std::function<ServiceResponse(LogFacts&)>& steps) {
    LogFacts log;
    log.client = Client(request);
    try {
        return steps(log);
    } catch (const StoreUnreachable& e) {
        // Never memory of this instance's own instead: the instances would disagree.
        log.result = std::string("failed: ") + e.what();
        // 503 tells the caller to come back later. The router protocol has its word "911" for
        // trouble on the server's side, so there the reason goes to the log alone.
        return Answer(503,
                      protocol == Protocol::Router
                          ? std::string("911\n")
                          : "ERROR: " + std::string(e.what()) + "; try again later\n",
                      log);
    }
}

ServiceResponse UpdateService::Answer(int status, const std::string& body, LogFacts log) const {
    ServiceResponse response;
    response.status = status;
    response.body = body;
    response.headers = {{"Content-Type", kTextType}};
    response.log = std::move(log);
    return response;
}

ServiceResponse UpdateService::Challenge(const std::string& body, bool stale, LogFacts log) {
    ServiceResponse response = Answer(401, body, std::move(log));
    // One nonce serves the challenges of all algorithms, as the client answers only one of them.
    // `stale` tells it that the login was right and only the nonce no longer serves, so it can
    // retry without asking the user.
    const std::string nonce = nonces_->Issue(clock_());
    // The preferred algorithm first: a client takes the first one it knows.
    for (DigestAlgorithm algorithm : settings_.algorithms) {
        response.headers.emplace_back(
            "WWW-Authenticate",
            std::string("Digest realm=\"") + settings_.realm +
                "\", qop=\"auth\", algorithm=" + DigestAlgorithmName(algorithm) + ", nonce=\"" +
                nonce + "\"" + (stale ? ", stale=true" : ""));
    }
    return response;
}

// How each protocol tells a caller that it is throttled: the digest client's "ERROR:" line, or
// the router protocol's "abuse"; both with Retry-After.
ServiceResponse UpdateService::Throttled(Protocol protocol, const std::string& what,
                                         std::chrono::seconds wait, LogFacts log) const {
    // For a digest caller with 90 s to wait the body reads "ERROR: too many updates for account
    // 'ann'; try again in 90 s" and Retry-After is 90. The account name comes from the request, so
    // it goes through Printable. `log.result` is set before Answer copies the log.
    const bool router = protocol == Protocol::Router;
    log.result = (router ? "abuse: " : "") + what + " limited";
    ServiceResponse refusal =
        Answer(429,
               router ? "abuse\n"
                      : "ERROR: too many " + what + " for account '" + Printable(log.account, 64) +
                            "'; " + TryAgainText(wait) + "\n",
               log);
    refusal.headers.emplace_back("Retry-After", std::to_string(wait.count()));
    return refusal;
}

// An unreadable header, an unknown name and a wrong password all end in this same answer, so the
// answer itself does not tell them apart.
ServiceResponse UpdateService::BasicChallenge(LogFacts log) const {
    log.result = "badauth";
    ServiceResponse refusal = Answer(401, "badauth\n", std::move(log));
    refusal.headers.emplace_back("WWW-Authenticate",
                                 "Basic realm=\"" + settings_.realm + "\", charset=\"UTF-8\"");
    return refusal;
}

// Failed logins count per account name and source, and per source: a guesser is held back
// where it guesses from, and the owner logs in from elsewhere all the while. Names that are no
// account count alike, so limits do not tell them apart either.
std::optional<std::chrono::seconds> UpdateService::LoginsBlocked(const Caller& caller,
                                                                 Clock::time_point now) {
    // The key must be built exactly as in CountFailedLogin, or the counted failures are never
    // found. When both limits hold, the longer wait is returned: 40 s and 300 s give 300, since an
    // earlier retry would be refused again.
    const auto pair = loginFailures_->Blocked(caller.user + '\n' + caller.source, now);
    const auto source = sourceFailures_->Blocked(caller.source, now);
    if (pair && source)
        return std::max(*pair, *source);
    return pair ? pair : source;
}

void UpdateService::CountFailedLogin(const Caller& caller, Clock::time_point now) {
    loginFailures_->Count(caller.user + '\n' + caller.source, now);
    sourceFailures_->Count(caller.source, now);
}

UpdateService::Refusal UpdateService::LogInDigest(const ServiceRequest& request,
                                                  Clock::time_point now, Caller& caller,
                                                  LogFacts& log) {
    auto fields = ParseDigestHeader(request.Header("authorization"));
    // A first request without a login is normal in digest, as the client needs the nonce of this
    // challenge to sign with. So it does not count as a failure.
    if (fields.empty()) {
        log.result = "login required";
        return Challenge("ERROR: login required\n", false, log);
    }
    caller.user = fields["username"];
    caller.source = SourceOf(log.client);
    log.account = caller.user;
    // Asked before the login's response is looked at, so a blocked caller is refused even with the
    // right password and learns nothing from trying.
    if (auto wait = LoginsBlocked(caller, now))
        return Throttled(Protocol::Digest, "failed logins", *wait, log);

    caller.accounts = accounts_();
    // An account by its name, else a host's token by the host.
    caller.account = caller.accounts->Find(caller.user);
    if (!caller.account)
        caller.account = caller.accounts->FindToken(caller.user);
    // A digest header without an algorithm means MD5. It must still be one that is offered: with
    // only SHA-256 configured such a login fails.
    const std::string algorithmName = fields.contains("algorithm") ? fields["algorithm"] : "MD5";
    const auto algorithm = DigestAlgorithmFromName(algorithmName);
    const bool offered =
        algorithm && std::find(settings_.algorithms.begin(), settings_.algorithms.end(),
                               *algorithm) != settings_.algorithms.end();
    // For an unknown name the stranger takes the account's place, so the same hashing and
    // comparing is done as for a wrong password.
    const Account& account = caller.account ? *caller.account : stranger_;
    // The signed uri must be this request's target, else a login made for one path would pass on
    // another. A field that is absent reads as empty and fails its comparison.
    bool valid = offered && account.realm == settings_.realm &&
                 fields["realm"] == settings_.realm && fields["qop"] == "auth" &&
                 fields["uri"] == request.target && !fields["cnonce"].empty();
    if (valid) {
        const std::string& ha1 =
            *algorithm == DigestAlgorithm::Sha256 ? account.ha1Sha256 : account.ha1Md5;
        // The comparison runs first and the account test after it, so the stranger is refused
        // whatever the comparison says, yet costs the same work.
        valid = SameSecret(fields["response"],
                           ExpectedDigestResponse(*algorithm, ha1, request.method, fields)) &&
                caller.account;
    }
    if (!valid) {
        CountFailedLogin(caller, now);
        log.result = "bad login";
        return Challenge("ERROR: bad login for account '" + Printable(caller.user, 64) + "'\n",
                         false, log);
    }
    // The nonce is used only once the response has proved right, so a caller without the password
    // cannot use up a nonce count. Of the outcomes only Fresh logs in; an expired or unknown nonce
    // is no failed login, while a replayed one counts as one.
    switch (nonces_->Use(fields["nonce"], fields["nc"], now)) {
        case NonceStore::Verdict::Fresh:
            return std::nullopt;
        case NonceStore::Verdict::Stale:
        case NonceStore::Verdict::Unknown:
            // The password was right: the client may log in again at once, unasked.
            log.result = "stale nonce";
            return Challenge("ERROR: the login has expired; log in again\n", true, log);
        case NonceStore::Verdict::Replayed:
            break;
    }
    CountFailedLogin(caller, now);
    log.result = "replayed login";
    return Challenge("ERROR: this login was used before\n", false, log);
}

UpdateService::Refusal UpdateService::LogInBasic(const ServiceRequest& request,
                                                 Clock::time_point now, Caller& caller,
                                                 LogFacts& log) {
    std::string password;
    if (!DecodeBasic(request.Header("authorization"), caller.user, password))
        return BasicChallenge(log);
    caller.source = SourceOf(log.client);
    log.account = caller.user;
    // Comes before the slow password check, so a blocked caller does not make the service spend
    // that time.
    if (auto wait = LoginsBlocked(caller, now))
        return Throttled(Protocol::Router, "failed logins", *wait, log);
    caller.accounts = accounts_();
    // An account by its name, else a host's token by the host.
    caller.account = caller.accounts->Find(caller.user);
    if (!caller.account)
        caller.account = caller.accounts->FindToken(caller.user);
    // A name that is no account costs the same slow check as a wrong password.
    const bool right = VerifyBasicPassword(caller.account ? *caller.account : stranger_, password);
    if (!right || !caller.account) {
        CountFailedLogin(caller, now);
        return BasicChallenge(log);
    }
    return std::nullopt;
}

// The count is by login name alone, so all places that log in with it share one limit. It is taken
// before the request is read, so a malformed request uses one up as well. With 30/3600 the 31st in
// a window is refused with the time left.
UpdateService::Refusal UpdateService::TakeUpdate(Protocol protocol, const Caller& caller,
                                                 Clock::time_point now, const LogFacts& log) {
    if (auto wait = updates_->Take(caller.user, now))
        return Throttled(protocol, "updates", *wait, log);
    return std::nullopt;
}

// The host and addresses of the client's form: "hn" ("-" for the account's first host), "IP"
// (either family) and "IP6"; where no address is given, the caller's, for its family.
UpdateService::Refusal UpdateService::ReadUpdateForm(const ServiceRequest& request,
                                                     const Account& account, std::string& host,
                                                     HostAddresses& addresses,
                                                     LogFacts& log) const {
    // Every refusal in here has status 200 and an "ERROR:" line; the text, not the status, tells
    // the client what went wrong.
    const auto form = ParseForm(request.body);
    const auto hn = form.find("hn");
    if (hn == form.end() || hn->second.empty()) {
        log.result = "no host";
        return Answer(200, "ERROR: no host name given (hn)\n", log);
    }
    host = hn->second == "-" ? account.hosts.front() : hn->second;
    log.hosts = host;
    // Checked as it was given, hence Printable in the message. Past this point the canonical name
    // is used, so Owns, the lock and DNS all see one spelling.
    if (!IsFullyQualifiedHostName(host)) {
        log.result = "not a host name";
        return Answer(
            200, "ERROR: '" + Printable(host, 255) + "' is not a fully qualified host name\n", log);
    }
    host = CanonicalHostName(host);
    if (!account.Owns(host)) {
        log.result = "not the account's host";
        return Answer(200,
                      "ERROR: '" + host + "' is not a host of account '" +
                          Printable(account.name, 64) + "'\n",
                      log);
    }
    const auto ip = form.find("IP");
    const auto ip6 = form.find("IP6");
    if (ip != form.end()) {
        const std::string address = WithoutTrailingBreak(ip->second);
        log.address = address;
        if (!AddAddress(address, addresses)) {
            log.result = "malformed address";
            return Answer(200, "ERROR: malformed address '" + Printable(address) + "'\n", log);
        }
    }
    if (ip6 != form.end()) {
        const std::string address = WithoutTrailingBreak(ip6->second);
        log.address = addresses.Text(",") + (addresses.ipv4.empty() ? "" : ",") + address;
        // With the family checked first, AddAddress can fail only because IP gave an IPv6 address
        // already. The same address in both is refused too, unlike in the router's query.
        if (!IsIpv6Address(address)) {
            log.result = "malformed address";
            return Answer(200, "ERROR: malformed IPv6 address '" + Printable(address) + "'\n", log);
        }
        if (!AddAddress(address, addresses)) {
            log.result = "two IPv6 addresses";
            return Answer(200, "ERROR: two IPv6 addresses given (IP and IP6)\n", log);
        }
    }
    // An IPv4 caller that sends only IP6 gets both families updated: the given IPv6 address and
    // its own IPv4 one.
    if (ip == form.end())
        AddAddress(log.client, addresses);  // not when IP6 gave its family already
    log.address = addresses.Text(",");
    if (addresses.Text().empty()) {
        log.result = "malformed address";
        return Answer(200, "ERROR: malformed address '" + Printable(log.client) + "'\n", log);
    }
    return std::nullopt;
}

ServiceResponse UpdateService::AppliedAndLogged(const ServiceRequest& request,
                                                const std::vector<std::string>& hosts,
                                                const std::function<ServiceResponse()>& apply) {
    // In a fixed order, so two requests for the same hosts cannot wait for each other.
    std::vector<std::size_t> slots;
    for (const std::string& host : hosts)
        slots.push_back(std::hash<std::string>{}(CanonicalHostName(host)) % hostLocks_.size());
    // Three hosts that fall on slots 5, 3 and 5 lock 3, then 5. Dropping the repeat is needed, as
    // locking a std::mutex twice from one thread is undefined.
    std::sort(slots.begin(), slots.end());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    std::vector<std::unique_lock<std::mutex>> held;
    for (std::size_t slot : slots)
        held.emplace_back(hostLocks_[slot]);
    // The locks are held until the return, so the log line is written before another request can
    // change the same hosts; `logged` tells the caller that the line is there already.
    ServiceResponse response = apply();
    if (log_) {
        log_->Write(request, response);
        response.logged = true;
    }
    return response;
}

ServiceResponse UpdateService::ApplyUpdate(const ServiceRequest& request, const std::string& host,
                                           const HostAddresses& addresses, LogFacts log) {
    const std::string address = addresses.Text();
    return AppliedAndLogged(request, {host}, [&] {
        const UpdateOutcome outcome = records_.Apply(host, addresses);
        switch (outcome.kind) {
            case UpdateOutcome::Kind::Changed:
                log.result = "good";
                return Answer(200, "OK " + host + " " + address + "\n", log);
            case UpdateOutcome::Kind::Unchanged:
                log.result = "nochg";
                return Answer(200, "OK " + host + " " + address + " (no change)\n", log);
            case UpdateOutcome::Kind::Failed:
                break;
        }
        log.result = "failed: " + outcome.detail;
        return Answer(503, "ERROR: " + outcome.detail + "; try again later\n", log);
    });
}

// login, limits, the request, the change, the answer
ServiceResponse UpdateService::Update(const ServiceRequest& request) {
    return Guarded(Protocol::Digest, request, [&](LogFacts& log) {
        // The time is read once, so the limits and the nonce are judged at the same moment.
        const Clock::time_point now = clock_();
        Caller caller;
        std::string host;
        HostAddresses addresses;
        if (Refusal refusal = LogInDigest(request, now, caller, log))
            return *refusal;
        if (Refusal refusal = TakeUpdate(Protocol::Digest, caller, now, log))
            return *refusal;
        if (Refusal refusal = ReadUpdateForm(request, *caller.account, host, addresses, log))
            return *refusal;
        return ApplyUpdate(request, host, addresses, std::move(log));
    });
}

// The hosts ("hostname", comma-separated) and the addresses of a router's query: "myip" (one
// address, or an IPv4 and an IPv6 one separated by a comma) and "myipv6"; where no address is
// given, the caller's, for its family.
UpdateService::Refusal UpdateService::ReadRouterQuery(const ServiceRequest& request,
                                                      std::vector<std::string>& hosts,
                                                      HostAddresses& addresses,
                                                      LogFacts& log) const {
    const auto query = ParseForm(request.query);
    const auto hostname = query.find("hostname");
    const auto myip = query.find("myip");
    const auto myipv6 = query.find("myipv6");
    // A bad address is only noted here, as the hosts are judged first: a query with both problems
    // gets "notfqdn" or "numhost", not "badip".
    bool wellFormed = true;
    std::string given;
    if (myip != query.end() && !myip->second.empty()) {
        given = WithoutTrailingBreak(myip->second);
        const auto comma = given.find(',');
        // Each half goes to its own family, so two IPv4 addresses fail on the slot already filled,
        // and a second comma fails because the rest is no address.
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
        // `<=` lets a comma at the end give an empty last name: for "a,b," `start` reaches 4, the
        // text's size, and "" is pushed, so it gets an answer line of its own.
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
        return Answer(200, "notfqdn\n", log);
    }
    if (hosts.size() > settings_.maxHostsPerRequest) {
        log.result = "numhost";
        return Answer(200, "numhost\n", log);
    }
    if (!wellFormed || addresses.Text().empty()) {
        log.result = "badip";
        return Answer(200, "badip\n", log);
    }
    return std::nullopt;
}

// One answer line a host, in the order asked.
ServiceResponse UpdateService::ApplyRouterUpdate(const ServiceRequest& request,
                                                 const Account& account,
                                                 const std::vector<std::string>& hosts,
                                                 const HostAddresses& addresses, LogFacts log) {
    return AppliedAndLogged(request, hosts,
                            [&] { return ApplyRouterHosts(account, hosts, addresses, log); });
}

ServiceResponse UpdateService::ApplyRouterHosts(const Account& account,
                                                const std::vector<std::string>& hosts,
                                                const HostAddresses& addresses, LogFacts log) {
    const std::string address = addresses.Text(",");
    std::string body;
    std::string results;
    // One bad name does not stop the others, and hosts already changed stay changed when a later
    // one fails. The status is 200 even then, so a router must read the lines.
    for (const std::string& name : hosts) {
        std::string line;
        std::string logged;
        const std::string host = CanonicalHostName(name);
        if (!IsFullyQualifiedHostName(name)) {
            line = "notfqdn";
        } else if (!account.Owns(host)) {
            line = "nohost";  // another account's host is not named as such
        } else {
            const UpdateOutcome outcome = records_.Apply(host, addresses);
            if (outcome.kind == UpdateOutcome::Kind::Changed) {
                line = "good " + address;
            } else if (outcome.kind == UpdateOutcome::Kind::Unchanged) {
                line = "nochg " + address;
            } else {
                // The reason goes to the log alone; the caller sees just the protocol's word.
                line = "911";
                logged = "911: " + outcome.detail;
            }
        }
        body += line + "\n";
        results += (results.empty() ? "" : ", ") + (logged.empty() ? line : logged);
    }
    log.result = results;
    return Answer(200, body, log);
}

// login, limits, the request, the change, the answer
ServiceResponse UpdateService::NicUpdate(const ServiceRequest& request) {
    return Guarded(Protocol::Router, request, [&](LogFacts& log) {
        const Clock::time_point now = clock_();
        Caller caller;
        std::vector<std::string> hosts;
        HostAddresses addresses;
        if (Refusal refusal = LogInBasic(request, now, caller, log))
            return *refusal;
        if (Refusal refusal = TakeUpdate(Protocol::Router, caller, now, log))
            return *refusal;
        if (Refusal refusal = ReadRouterQuery(request, hosts, addresses, log))
            return *refusal;
        return ApplyRouterUpdate(request, *caller.account, hosts, addresses, std::move(log));
    });
}

ServiceResponse UpdateService::AcmeChallenge(const ServiceRequest& request, bool present) {
    return Guarded(Protocol::Router, request, [&](LogFacts& log) {
        const Clock::time_point now = clock_();
        Caller caller;
        if (Refusal refusal = LogInBasic(request, now, caller, log))
            return *refusal;
        // Setting and removing a challenge each count as an update, so a client that does both for
        // one name takes two.
        if (Refusal refusal = TakeUpdate(Protocol::Router, caller, now, log))
            return *refusal;
        constexpr std::string_view kPrefix = "_acme-challenge.";
        const auto fields = ParseStringFields(request.body);
        // A body that cannot be parsed and a field that is missing both read as empty and end in
        // the 400 below.
        const auto field = [&](const char* key) {
            return fields && fields->contains(key) ? fields->at(key) : std::string{};
        };
        const std::string name = CanonicalHostName(field("fqdn"));
        const std::string value = field("value");
        const std::string host = name.starts_with(kPrefix) ? name.substr(kPrefix.size()) : "";
        log.hosts = name;
        if (!IsFullyQualifiedHostName(host) || !IsChallengeValue(value)) {
            log.result = "malformed challenge";
            return Answer(400,
                          "ERROR: expected {\"fqdn\": \"_acme-challenge.<host>.\", \"value\": "
                          "\"<text>\"}\n",
                          log);
        }
        if (!caller.account->Owns(host)) {
            log.result = "not the account's host";
            return Answer(403,
                          "ERROR: '" + host + "' is not a host of account '" +
                              Printable(caller.account->name, 64) + "'\n",
                          log);
        }
        // The lock is taken by the challenge's full name, the one that is changed, not by the
        // host's.
        return AppliedAndLogged(request, {name}, [&] {
            const UpdateOutcome outcome = records_.ChangeTxt(name, value, present);
            if (outcome.kind == UpdateOutcome::Kind::Failed) {
                log.result = "failed: " + outcome.detail;
                return Answer(503, "ERROR: " + outcome.detail + "; try again later\n", log);
            }
            // A change that was already in place is a success as well: the client gets the same
            // "OK", and only the log shows the difference.
            log.result = std::string(present ? "challenge set" : "challenge removed") +
                         (outcome.kind == UpdateOutcome::Kind::Unchanged ? " (no change)" : "");
            return Answer(200, "OK\n", log);
        });
    });
}

}  // namespace ddns::server
