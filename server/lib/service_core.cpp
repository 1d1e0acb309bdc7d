// What every endpoint of the service stands on.
#include "lib/service_core.h"

#include <algorithm>

#include "lib/host_name.h"

namespace ddns::server {

// settings_ and stores_ must stay declared before logins_, which is built from them. echoes_ reads
// settings_ because the `settings` parameter has been moved from by then.
ServiceCore::ServiceCore(ServiceSettings settings, AccountLookup accounts, RecordUpdater& records,
                         SharedStores stores, RequestLog* log, Metrics* metrics, ClockSource clock)
    : settings_(std::move(settings)),
      stores_(std::move(stores)),
      logins_(settings_, std::move(accounts), stores_, metrics),
      records_(records),
      log_(log),
      echoes_(settings_.echoes, std::move(clock)) {}

std::string ServiceCore::Client(const ServiceRequest& request) const {
    return settings_.proxies.ClientAddress(request.peer, request.Header("x-forwarded-for"));
}

ServiceResponse ServiceCore::Applied(const ServiceRequest& request,
                                     const std::vector<std::string>& hosts,
                                     const std::function<ServiceResponse()>& apply) {
    // In a fixed order, so two requests for the same hosts cannot wait for each other.
    std::vector<std::size_t> slots;
    // Hosts share 64 locks by the hash of the canonical name, so two spellings of one host meet at
    // one lock.
    for (const std::string& host : hosts)
        slots.push_back(std::hash<std::string>{}(CanonicalHostName(host)) % hostLocks_.size());
    std::sort(slots.begin(), slots.end());
    // Two hosts may fall on one slot, and locking a std::mutex twice from one thread is undefined
    // behaviour, so repeats must go.
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    std::vector<std::unique_lock<std::mutex>> held;
    for (std::size_t slot : slots)
        held.emplace_back(hostLocks_[slot]);
    ServiceResponse response = apply();
    if (log_) {
        log_->Write(request, response);
        response.logged = true;
    }
    return response;
}

ServiceResponse ServiceCore::Guarded(const ServiceRequest& request, const Steps& steps,
                                     const Unreachable& unreachable) {
    LogFacts log;
    log.client = Client(request);
    try {
        // The steps fill `log` by reference, so what they learned before the store failed still
        // reaches the log; other exceptions pass through.
        return steps(log);
    } catch (const StoreUnreachable& e) {
        log.result = std::string("failed: ") + e.what();
        return unreachable(e.what(), std::move(log));
    }
}

}  // namespace ddns::server
