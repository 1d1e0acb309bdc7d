// The service's figures for operators, in the Prometheus text format.
#include "lib/metrics.h"

#include <cstdio>

namespace ddns::server {
namespace {

// Nine significant digits without trailing zeros, so 0.25 prints as 0.25 and not 0.250000; even
// with sign and exponent this fits in 32 characters.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// Runs the change on the caller's thread and records its time whatever outcome it returns. A
// change that throws leaves no sample. The steady clock keeps the figure right when the system
// time is set.
template <class Change>
UpdateOutcome Timed(Metrics& metrics, Change change) {
    const auto start = std::chrono::steady_clock::now();
    UpdateOutcome outcome = change();
    metrics.DnsLatency(std::chrono::steady_clock::now() - start);
    return outcome;
}

}  // namespace

void Metrics::Request(const std::string& endpoint, int status) {
    std::lock_guard lock(mutex_);
    ++requests_[{endpoint, status}];
}

void Metrics::DnsLatency(std::chrono::duration<double> took) {
    std::lock_guard lock(mutex_);
    // Buckets are cumulative, as the histogram format requires, so there is no break after the
    // first match. With bounds of 0.1, 0.5 and 1, a change of 0.3 seconds raises the last two. One
    // slower than every bound raises none and shows only in the count and sum.
    for (std::size_t i = 0; i < kBuckets.size(); ++i) {
        if (took.count() <= kBuckets[i])
            ++latencyBuckets_[i];
    }
    ++latencyCount_;
    latencySum_ += took.count();
}

std::string Metrics::Text() const {
    std::string text =
        "# HELP ddns_requests_total Requests answered, by endpoint and HTTP status.\n"
        "# TYPE ddns_requests_total counter\n";
    std::string throttled =
        "# HELP ddns_throttled_requests_total Requests refused by a rate limit, by endpoint.\n"
        "# TYPE ddns_throttled_requests_total counter\n";
    std::string latency =
        "# HELP ddns_dns_update_seconds Time of one record change at the DNS primary.\n"
        "# TYPE ddns_dns_update_seconds histogram\n";
    {
        // Held while the maps and the histogram are read, so that buckets, sum and count describe
        // the same set of changes. The two figures loaded after this block are read without it and
        // may be a moment newer.
        std::lock_guard lock(mutex_);
        std::map<std::string, std::uint64_t> limited;
        for (const auto& [key, count] : requests_) {
            text += "ddns_requests_total{endpoint=\"" + key.first + "\",code=\"" +
                    std::to_string(key.second) + "\"} " + std::to_string(count) + "\n";
            // Adding zero still creates the entry, so an endpoint that was never throttled is
            // listed with 0. An endpoint with five 200s and two 429s gets 2.
            limited[key.first] += key.second == 429 ? count : 0;
        }
        for (const auto& [endpoint, count] : limited)
            throttled += "ddns_throttled_requests_total{endpoint=\"" + endpoint + "\"} " +
                         std::to_string(count) + "\n";
        for (std::size_t i = 0; i < kBuckets.size(); ++i)
            latency += "ddns_dns_update_seconds_bucket{le=\"" + Number(kBuckets[i]) + "\"} " +
                       std::to_string(latencyBuckets_[i]) + "\n";
        // The +Inf bucket must equal the count, so both are written from latencyCount_; this also
        // takes in the changes slower than the last bound.
        latency += "ddns_dns_update_seconds_bucket{le=\"+Inf\"} " + std::to_string(latencyCount_) +
                   "\nddns_dns_update_seconds_sum " + Number(latencySum_) +
                   "\nddns_dns_update_seconds_count " + std::to_string(latencyCount_) + "\n";
    }
    return text + throttled +
           "# HELP ddns_failed_logins_total Logins refused for a wrong name, password or digest.\n"
           "# TYPE ddns_failed_logins_total counter\n"
           "ddns_failed_logins_total " +
           std::to_string(failedLogins_.load()) + "\n" + latency +
           "# HELP ddns_open_connections HTTP connections open now.\n"
           "# TYPE ddns_open_connections gauge\n"
           "ddns_open_connections " +
           std::to_string(openConnections_.load()) + "\n";
}

UpdateOutcome TimedRecords::Apply(const std::string& host, const HostAddresses& addresses) {
    // Capturing by reference is sound because Timed calls the lambda before it returns and does
    // not keep it.
    return Timed(metrics_, [&] { return records_.Apply(host, addresses); });
}

UpdateOutcome TimedRecords::ChangeTxt(const std::string& name, const std::string& value,
                                      bool present) {
    return Timed(metrics_, [&] { return records_.ChangeTxt(name, value, present); });
}

}  // namespace ddns::server
