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
    // What `lastIP` held before this check wrote `address` to it; nullopt when it wrote nothing.
    std::optional<std::string> replaced;
    std::string seen;  // the address found, changed or not
    bool noAccount = false;
    CheckFailure failure = CheckFailure::None;
    std::string scriptErrorText;  // what the script's run gives the user to read, if anything

    // IPv6, when the box for it is ticked: the same three, kept in `lastIP6`. Empty when no
    // address qualifies; then the AAAA record is left alone.
    std::string address6;
    std::optional<std::string> replaced6;
    std::string seen6;
};

// Finds the current public address, by the address echo or the user's script, and reports it
// when it differs from the stored `lastIP`, which it then updates. With IPv6 ticked, does the
// same for the machine's own IPv6 address from `interfaces` and `lastIP6`. Raises nothing.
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

    // The reported address; empty text when there is nothing to report.
    std::string CheckIP(const std::string& scriptCommand) { return Check(scriptCommand).address; }
    AddressReport Check(const std::string& scriptCommand);
    // Puts `lastIP` (and `lastIP6`) back to what it held before the check of `report`, so that
    // the next check finds the change again; left alone when a check run since has moved it.
    // Raises nothing.
    void RestoreLastIP(const AddressReport& report);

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
