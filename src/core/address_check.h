#pragma once

#include <string>

#include "core/command_runner.h"
#include "core/http_client.h"
#include "settings/client_config.h"
#include "settings/registry_hive.h"

namespace ddns {

// Finds the current public address, by the address echo or the user's script, and reports it
// when it differs from the stored `lastIP`, which it then updates. Raises nothing.
class AddressCheck {
public:
    AddressCheck(const ClientConfig& config, RegistryHive& hive, CommandRunner& runner,
                 AddressEcho& echo, std::string echoUrl)
        : config_(config),
          hive_(hive),
          runner_(runner),
          echo_(echo),
          echoUrl_(std::move(echoUrl)) {}

    // The reported address; empty text when there is nothing to report.
    std::string CheckIP(const std::string& scriptCommand);

private:
    const ClientConfig& config_;
    RegistryHive& hive_;
    CommandRunner& runner_;
    AddressEcho& echo_;
    std::string echoUrl_;
};

}  // namespace ddns
