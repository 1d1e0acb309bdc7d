// The address check: the echo or the user's script, compared with what was delivered.
#pragma once

#include <optional>
#include <string>

#include "core/command_runner.h"
#include "core/cycle_outcome.h"
#include "core/http_client.h"
#include "core/ipv6_choice.h"
#include "settings/client_config.h"
#include "settings/registry.h"
#include "settings/registry_hive.h"

namespace ddns {

// What one check found and what it changed.
struct AddressReport {
    std::string address;  // the reported address; empty when nothing is reported
    // `address` differs from `lastIP`: it is stored once an update delivered it.
    bool changed = false;
    std::string seen;  // the address found, changed or not
    bool noAccount = false;
    CheckFailure failure = CheckFailure::None;
    std::string scriptErrorText;  // what the script's run gives the user to read, if anything

    // IPv6, when the box for it is ticked: the same three, kept in `lastIP6`. Empty when no
    // address qualifies; then the AAAA record is left alone.
    std::string address6;
    bool changed6 = false;
    std::string seen6;
    std::string missing6;  // with none to publish: why (NoIpv6AddressText)

    // What an update now would be sent for (DeliveryTarget), and whether it differs from the
    // stored `lastTarget`, the target of the last delivered update: then the update is sent
    // even when no address changed. A store without the value means an unknown target.
    std::string target;
    bool targetChanged = false;
};

// Finds the current public address, by the address echo or the user's script, and reports it
// when it differs from the stored `lastIP`. With IPv6 ticked, does the same for the machine's
// own IPv6 address from `interfaces` and `lastIP6`; and it tells whether the update's target
// differs from `lastTarget`. What it reports is stored only once it was delivered
// (StoreDelivered), so a program killed meanwhile finds the change again at its next start.
// Raises nothing.
class AddressCheck {
public:
    AddressCheck(const ClientConfig& config, RegistryHive& hive, CommandRunner& runner,
                 AddressEcho& echo, std::string echoUrl, InterfaceAddresses* interfaces = nullptr)
        : config_(config),
          hive_(hive),
          runner_(runner),
          echo_(echo),
          echoUrl_(std::move(echoUrl)),
          interfaces_(interfaces) {}

    AddressReport Check(const std::string& scriptCommand);
    // Stores what `report` found changed, as an update has delivered it. Raises nothing: a store
    // that refuses leaves the change to be found, and sent, again.
    void StoreDelivered(const AddressReport& report);

private:
    std::optional<std::string> Candidate(const std::string& scriptCommand, AddressReport& report);
    std::optional<std::string> FromScript(const std::string& scriptCommand, AddressReport& report);
    std::optional<std::string> FromEcho(AddressReport& report);
    void CheckIpv6(TRegistry& reg, AddressReport& report);

    const ClientConfig& config_;
    RegistryHive& hive_;
    CommandRunner& runner_;
    AddressEcho& echo_;
    std::string echoUrl_;
    InterfaceAddresses* interfaces_;
};

}  // namespace ddns
