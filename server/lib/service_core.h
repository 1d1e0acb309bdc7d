// What every endpoint of the service stands on: the logins, the update limit, the host locks
// that keep the log in the order of the changes, and the record updater.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/logins.h"
#include "lib/rate_limiter.h"
#include "lib/record_updater.h"
#include "lib/request_log.h"
#include "lib/service_types.h"
#include "lib/shared_state.h"

namespace ddns::server {

class Metrics;

// Safe to use from many threads at once.
class ServiceCore {
public:
    // `log`, when given, takes the line of each request that reached DNS, written while the
    // host is still held, so the log keeps the order of the changes. `stores` must all be set.
    ServiceCore(ServiceSettings settings, AccountLookup accounts, RecordUpdater& records,
                SharedStores stores, RequestLog* log = nullptr, Metrics* metrics = nullptr,
                ClockSource clock = Clock::now);

    const ServiceSettings& settings() const { return settings_; }
    // The caller's address: the peer's, or the one a trusted proxy forwarded.
    std::string Client(const ServiceRequest& request) const;
    Logins& logins() { return logins_; }
    RecordUpdater& records() { return records_; }

    // Counts an echo for `source`, or says how long until it may have one.
    std::optional<std::chrono::seconds> TakeEcho(const std::string& source) {
        return echoes_.Take(source);
    }

    // Counts an update of `user`, or says how long until it may have one.
    std::optional<std::chrono::seconds> TakeUpdate(const std::string& user) {
        return stores_.updates->Take(user);
    }

    // Holds the hosts' locks while `apply` changes them and the log line is written.
    ServiceResponse Applied(const ServiceRequest& request, const std::vector<std::string>& hosts,
                            const std::function<ServiceResponse()>& apply);

    // Runs a request's `steps` with the log's facts; a shared store out of reach gets
    // `unreachable`'s answer, with the reason, never memory of this instance's own instead: the
    // instances would disagree.
    using Steps = std::function<ServiceResponse(LogFacts& log)>;
    using Unreachable = std::function<ServiceResponse(const std::string& why, LogFacts log)>;
    ServiceResponse Guarded(const ServiceRequest& request, const Steps& steps,
                            const Unreachable& unreachable);

private:
    const ServiceSettings settings_;
    SharedStores stores_;
    Logins logins_;
    RecordUpdater& records_;
    RequestLog* const log_;
    RateLimiter echoes_;
    std::array<std::mutex, 64> hostLocks_;
};

}  // namespace ddns::server
