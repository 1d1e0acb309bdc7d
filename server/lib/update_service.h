#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/accounts.h"
#include "lib/client_address.h"
#include "lib/digest.h"
#include "lib/nonce_store.h"
#include "lib/rate_limiter.h"
#include "lib/record_updater.h"
#include "lib/request_log.h"
#include "lib/shared_state.h"

namespace ddns::server {

// One request as the service sees it, apart from any HTTP library.
struct ServiceRequest {
    std::string method;
    std::string target;  // path and query, as sent: what a digest login signs
    std::string query;   // the query without "?"
    std::string body;
    std::string peer;                            // the connecting address
    std::map<std::string, std::string> headers;  // names in lower case

    std::string Header(const std::string& lowerName) const;
};

// What the request log says about a request beyond its method, path and status, as the
// request gave it: the log makes it safe.
struct LogFacts {
    std::string client;
    std::string account;
    std::string hosts;
    std::string address;
    std::string result;
};

struct ServiceResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    LogFacts log;
    bool logged = false;  // the service wrote the log line itself, in the order DNS applied it
};

struct ServiceSettings {
    std::string realm = "ddns";
    std::vector<DigestAlgorithm> algorithms{DigestAlgorithm::Sha256, DigestAlgorithm::Md5};
    TrustedProxies proxies;
    RateLimiter::Rule updates{30, std::chrono::seconds(3600)};
    RateLimiter::Rule loginFailures{10, std::chrono::seconds(900)};   // per account and source
    RateLimiter::Rule sourceFailures{50, std::chrono::seconds(900)};  // per source
    std::chrono::seconds nonceLifetime{300};
    std::size_t nonceCapacity = 100000;
    std::size_t maxHostsPerRequest = 20;
};

// The stores of nonces and limit counters, when several instances share them.
struct SharedStores {
    std::unique_ptr<NonceBook> nonces;
    std::unique_ptr<Counter> updates;
    std::unique_ptr<Counter> loginFailures;
    std::unique_ptr<Counter> sourceFailures;
};

// The service's endpoints: the address echo, the update with digest login that the desktop
// client speaks ("/u/"), the update protocol of routers and common dynamic DNS clients
// ("/nic/update", Basic login), and the ACME challenge. Safe to call from many threads at once.
class UpdateService {
public:
    using AccountsSource = std::function<std::shared_ptr<const AccountTable>()>;
    using ClockSource = std::function<Clock::time_point()>;

    // `log`, when given, takes the line of each request that reached DNS, written while the
    // host is still held, so the log keeps the order of the changes.
    // `shared` holds the stores that several instances share; those not given are kept in
    // memory.
    UpdateService(ServiceSettings settings, AccountsSource accounts, RecordUpdater& records,
                  RequestLog* log = nullptr, ClockSource clock = Clock::now,
                  SharedStores shared = {});

    // Whether `peer` is a reverse proxy the service believes, so many callers share its address.
    bool IsTrustedProxy(const std::string& peer) const { return settings_.proxies.Contains(peer); }

    // The caller's address as plain text without a line break.
    ServiceResponse Echo(const ServiceRequest& request) const;
    ServiceResponse Update(const ServiceRequest& request);
    ServiceResponse NicUpdate(const ServiceRequest& request);
    // The ACME DNS-01 challenge as lego's `httpreq` speaks it ("/present", "/cleanup"): the TXT
    // record {"value": …} at {"fqdn": "_acme-challenge.<host>."}, for the caller's own hosts.
    ServiceResponse AcmeChallenge(const ServiceRequest& request, bool present);

private:
    // A step that ends the request gives the answer; one that lets it on gives nothing.
    using Refusal = std::optional<ServiceResponse>;
    enum class Protocol { Digest, Router };
    // Who logged in; the table is held so that the account stays valid.
    struct Caller {
        std::string user;
        std::string source;  // where the request came from, as login limits count it
        std::shared_ptr<const AccountTable> accounts;
        const Account* account = nullptr;
    };

    Refusal LogInDigest(const ServiceRequest& request, Clock::time_point now, Caller& caller,
                        LogFacts& log);
    Refusal LogInBasic(const ServiceRequest& request, Clock::time_point now, Caller& caller,
                       LogFacts& log);
    Refusal TakeUpdate(Protocol protocol, const Caller& caller, Clock::time_point now,
                       const LogFacts& log);
    Refusal ReadUpdateForm(const ServiceRequest& request, const Account& account, std::string& host,
                           HostAddresses& addresses, LogFacts& log) const;
    Refusal ReadRouterQuery(const ServiceRequest& request, std::vector<std::string>& hosts,
                            HostAddresses& addresses, LogFacts& log) const;
    ServiceResponse ApplyUpdate(const ServiceRequest& request, const std::string& host,
                                const HostAddresses& addresses, LogFacts log);
    ServiceResponse ApplyRouterUpdate(const ServiceRequest& request, const Account& account,
                                      const std::vector<std::string>& hosts,
                                      const HostAddresses& addresses, LogFacts log);
    ServiceResponse ApplyRouterHosts(const Account& account, const std::vector<std::string>& hosts,
                                     const HostAddresses& addresses, LogFacts log);
    // Holds the hosts' locks while `apply` changes them and the log line is written.
    ServiceResponse AppliedAndLogged(const ServiceRequest& request,
                                     const std::vector<std::string>& hosts,
                                     const std::function<ServiceResponse()>& apply);
    std::optional<std::chrono::seconds> LoginsBlocked(const Caller& caller, Clock::time_point now);
    void CountFailedLogin(const Caller& caller, Clock::time_point now);

    ServiceResponse Challenge(const std::string& body, bool stale, LogFacts log);
    ServiceResponse BasicChallenge(LogFacts log) const;
    ServiceResponse Throttled(Protocol protocol, const std::string& what, std::chrono::seconds wait,
                              LogFacts log) const;
    ServiceResponse Answer(int status, const std::string& body, LogFacts log) const;
    // Runs a request's steps; a shared store out of reach asks the caller to try again later.
    ServiceResponse Guarded(Protocol protocol, const ServiceRequest& request,
                            const std::function<ServiceResponse(LogFacts&)>& steps);
    std::string Client(const ServiceRequest& request) const;

    const ServiceSettings settings_;
    const AccountsSource accounts_;
    RecordUpdater& records_;
    RequestLog* const log_;
    const ClockSource clock_;
    std::unique_ptr<NonceBook> nonces_;
    std::unique_ptr<Counter> updates_;
    std::unique_ptr<Counter> loginFailures_;
    std::unique_ptr<Counter> sourceFailures_;
    // A name that is no account is checked against this one, at the same cost as a real one,
    // so the time of an answer does not tell which names exist.
    const Account stranger_;
    std::array<std::mutex, 64> hostLocks_;
};

// Text from a request made safe for an answer or a log line: printable ASCII only, the rest as
// \xHH, and cut at `limit` bytes.
std::string Printable(const std::string& text, std::size_t limit = 200);

}  // namespace ddns::server
