#include "core/address_check.h"

#include "core/ip_address_text.h"
#include "settings/errors.h"
#include "settings/registry.h"
#include "settings/settings_names.h"

namespace ddns {

// The address as the script or the echo gives it; nullopt when the check failed.
std::optional<std::string> AddressCheck::Candidate(const std::string& scriptCommand,
                                                   AddressReport& report) {
    if (!scriptCommand.empty()) {
        CommandResult run = runner_.Run(scriptCommand, true, std::nullopt);
        if (run.end == CommandResult::End::TimeLimit ||
            run.end == CommandResult::End::OutputLimit) {
            return std::nullopt;  // a cut-off output is no address
        }
        // Read after the script: a cycle run meanwhile may have used the override.
        if (config_.chkOverride) {
            report.address = run.output;
        }
        return std::move(run.output);
    }
    auto body = echo_.Get(echoUrl_);
    // Anyone on the path of a plain HTTP answer can write it, so an answer that goes into the
    // update is taken only when it is an address and nothing else: it cannot add arguments
    // or form fields.
    if (body && config_.chkCustomIPScript && !body->empty() && !IsIpAddressText(*body)) {
        return std::nullopt;
    }
    return body;
}

AddressReport AddressCheck::Check(const std::string& scriptCommand) {
    AddressReport report;
    if (config_.FUsername.empty() || config_.FPassword.empty()) {
        return report;
    }
    try {
        TRegistry reg(hive_);
        reg.OpenKey(kSettingsKey, true);
        const auto candidate = Candidate(scriptCommand, report);
        if (!candidate) {
            return report;
        }
        // Read after the candidate, so a check that ran meanwhile is taken into account.
        std::string stored = reg.ReadString(names::lastIP);
        if (*candidate != stored) {
            reg.WriteString(names::lastIP, *candidate);
            report.address = *candidate;
            report.replaced = std::move(stored);
        }
    } catch (const std::exception&) {
        // A failed check reports what it had; the next tick tries again.
    }
    return report;
}

void AddressCheck::RestoreLastIP(const AddressReport& report) {
    if (!report.replaced) {
        return;
    }
    try {
        TRegistry reg(hive_);
        if (reg.OpenKey(kSettingsKey, false) && reg.ReadString(names::lastIP) == report.address) {
            reg.WriteString(names::lastIP, *report.replaced);
        }
    } catch (const std::exception&) {
        // The store refuses: the change is sent again only when the address moves.
    }
}

}  // namespace ddns
