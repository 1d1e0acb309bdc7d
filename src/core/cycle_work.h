// The work of one cycle: the check and, when due, the update.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/address_check.h"
#include "core/command_runner.h"
#include "core/cycle_gate.h"
#include "core/cycle_outcome.h"
#include "core/dns_verdict.h"
#include "core/gateway_address.h"
#include "core/process_place.h"
#include "core/update_command.h"
#include "settings/client_config.h"

namespace ddns {

// curl's exit status when --fail met an HTTP error answer, and what the user is told of it.
inline constexpr int kCurlHttpError = 22;
inline constexpr const char* kHttpErrorText =
    "The service answered the update with an HTTP error (curl exit status 22). It is sent again "
    "when the address or the settings change, or when an update is forced.";

// How an update's run ended, as the service's answer tells: refused, not delivered or taken.
void ClassifyUpdate(const CommandResult& result, CycleOutcome& outcome);

// The full host name the service's answer to a delivered update names ("OK NAME ..."), if any.
std::optional<std::string> ServiceNamedHost(const std::string& output);

// The work of one cycle: find the address and, when it changed or an update is forced, send
// the update. It says how that ended and nothing more: what comes of the outcome is the
// caller's.
class CycleWork {
public:
    CycleWork(ClientConfig& config, AddressCheck& check, const UpdateCommandBuilder& builder,
              CommandRunner& runner, ProcessPlace& place)
        : config_(config), check_(check), builder_(builder), runner_(runner), place_(place) {}

    // `stopped` says, once the check is back, that the program ends: nothing is sent then, and
    // the change is found again at the next start.
    CycleOutcome Run(const std::function<bool()>& stopped);
    // Each run holds `gate` from the check to the stored address, waiting for it through `wait`.
    void Guard(CycleGate& gate, NetworkWait& wait) {
        gate_ = &gate;
        gateWait_ = &wait;
    }
    // Each run verifies the record at the zone's own servers, and sends again what another
    // changed; `wait` runs while they are asked.
    void Verify(ZoneServers& zone, NetworkWait& wait) {
        zone_ = &zone;
        zoneWait_ = &wait;
    }
    // Each run tells when the gateway shows that the address cannot reach this machine: the
    // gateway is asked at the first run and at each delivery, `wait` running meanwhile.
    void Explain(GatewayAddress& gateway, NetworkWait& wait) {
        gateway_ = &gateway;
        gatewayWait_ = &wait;
    }

private:
    ClientConfig& config_;
    AddressCheck& check_;
    const UpdateCommandBuilder& builder_;
    CommandRunner& runner_;
    ProcessPlace& place_;
    // What the zone's servers show for the addresses delivered, or found unchanged.
    DnsVerdict Verified(const std::string& ipv4, const std::string& ipv6);
    // The gateway's own address when it shows that `published` cannot reach this machine;
    // asked again when `delivered`, else as last answered.
    std::string UpstreamNatOf(const std::string& published, bool delivered);

    CycleGate* gate_ = nullptr;
    NetworkWait* gateWait_ = nullptr;
    ZoneServers* zone_ = nullptr;
    NetworkWait* zoneWait_ = nullptr;
    GatewayAddress* gateway_ = nullptr;
    NetworkWait* gatewayWait_ = nullptr;
    std::optional<std::string> gatewaySaid_;  // its last answer; empty: it reported no address
    std::optional<std::chrono::steady_clock::time_point> deliveredAt_;
    // The name the service said it changed, with the target it was delivered for.
    std::optional<std::pair<std::string, std::string>> named_;
    bool refused_ = false;  // the last update was refused: its record is not repaired
};

}  // namespace ddns
