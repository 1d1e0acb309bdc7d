// The service's figures for operators, in the Prometheus text format.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "lib/record_updater.h"

namespace ddns::server {

// Safe to use from many threads at once.
class Metrics {
public:
    // A request answered: its endpoint (a path the service serves, else "other") and status.
    void Request(const std::string& endpoint, int status);
    void FailedLogin() { ++failedLogins_; }
    void DnsLatency(std::chrono::duration<double> took);
    void ConnectionOpened() { ++openConnections_; }
    void ConnectionClosed() { --openConnections_; }

    std::string Text() const;

private:
    static constexpr std::array<double, 12> kBuckets{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                     0.1,   0.25,   0.5,   1,    2.5,   5};
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, int>, std::uint64_t> requests_;
    std::array<std::uint64_t, kBuckets.size()> latencyBuckets_{};
    std::uint64_t latencyCount_ = 0;
    double latencySum_ = 0;
    std::atomic<std::uint64_t> failedLogins_{0};
    std::atomic<std::int64_t> openConnections_{0};
};

// A record updater whose every change is timed into `metrics`.
class TimedRecords : public RecordUpdater {
public:
    TimedRecords(RecordUpdater& records, Metrics& metrics) : records_(records), metrics_(metrics) {}
    UpdateOutcome Apply(const std::string& host, const HostAddresses& addresses) override;
    UpdateOutcome ChangeTxt(const std::string& name, const std::string& value,
                            bool present) override;

private:
    RecordUpdater& records_;
    Metrics& metrics_;
};

}  // namespace ddns::server
