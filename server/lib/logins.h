// Who a request logs in as, by digest or Basic, with an account's password or a host's token:
// one part for every endpoint, each of which answers the outcome in its own words.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "lib/accounts.h"
#include "lib/service_types.h"
#include "lib/shared_state.h"

namespace ddns::server {

class Metrics;

struct Login {
    enum class Verdict {
        Missing,   // no credentials of the scheme
        Blocked,   // too many failed logins from the source; `wait` says for how long
        Bad,       // a wrong name, password or digest
        Stale,     // a right digest on an expired or unknown nonce
        Replayed,  // a right digest on a nonce count used before
        Good,
    };
    Verdict verdict = Verdict::Missing;
    std::string user;  // as the request named it
    std::chrono::seconds wait{0};
    std::shared_ptr<const Account> account;  // the account, or a token's login
};

class Logins {
public:
    // `stores` outlive the logins; `metrics` may be null.
    Logins(const ServiceSettings& settings, AccountLookup accounts, SharedStores& stores,
           Metrics* metrics);

    // `source` is where the request came from, as limits count it.
    Login Digest(const ServiceRequest& request, const std::string& source);
    Login Basic(const ServiceRequest& request, const std::string& source);
    std::string NewNonce() { return stores_.nonces->Issue(); }

private:
    // Looks the user up, or says that its source is held back.
    bool Blocked(Login& login, const std::string& source);
    void CountFailure(const Login& login, const std::string& source);
    bool VerifyBasic(const Login& login, const std::string& password);

    const ServiceSettings& settings_;
    const AccountLookup accounts_;
    SharedStores& stores_;
    Metrics* const metrics_;
    std::string cacheKey_;
    // A name that is no account is checked against this one, at the same cost as a real one,
    // so the time of an answer does not tell which names exist.
    const Account stranger_;
};

}  // namespace ddns::server
