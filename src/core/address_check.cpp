// The address check: the echo or the user's script, compared with what was delivered.
#include "core/address_check.h"

#include "core/delivery_target.h"
#include "core/ip_address_text.h"
#include "settings/errors.h"
#include "settings/registry.h"
#include "settings/settings_names.h"

namespace ddns {

namespace {

CheckFailure EchoFailure(EchoAnswer::Failure failure) {
    switch (failure) {
        case EchoAnswer::Failure::TimedOut:
            return CheckFailure::TimedOut;
        case EchoAnswer::Failure::ErrorStatus:
            return CheckFailure::ErrorAnswer;
        default:
            return CheckFailure::NoAnswer;
    }
}

}  // namespace

std::optional<std::string> AddressCheck::FromScript(const std::string& scriptCommand,
                                                    AddressReport& report) {
    CommandResult run = runner_.Run(scriptCommand, std::nullopt);
    switch (run.end) {
        case CommandResult::End::NotStarted:
            // Its empty output is the answer, as it has always been: stored like any other.
            report.failure = CheckFailure::ScriptNotStarted;
            report.scriptErrorText = StartFailureText(run.program, run.failure, run.systemError);
            break;
        case CommandResult::End::TimeLimit:
        case CommandResult::End::OutputLimit:
            report.failure = CheckFailure::ScriptCutOff;
            return std::nullopt;  // a cut-off output is no address
        case CommandResult::End::Exited:
            if (run.output.find("ERROR:") != std::string::npos) {
                report.scriptErrorText = run.output;
            }
            break;
    }
    // Read after the script: a cycle run meanwhile may have used the override.
    if (config_.chkOverride) {
        report.address = run.output;
    }
    return std::move(run.output);
}

std::optional<std::string> AddressCheck::FromEcho(AddressReport& report) {
    EchoAnswer answer = echo_.Get(echoUrl_);
    if (!answer.body) {
        report.failure = EchoFailure(answer.failure);
        return std::nullopt;
    }
    // Anyone on the path of a plain HTTP answer can write it, so an answer that goes into the
    // update is taken only when it is an address and nothing else: it cannot add arguments
    // or form fields.
    if (config_.chkCustomIPScript && !answer.body->empty() && !IsIpAddressText(*answer.body)) {
        report.failure = CheckFailure::Malformed;
        return std::nullopt;
    }
    return std::move(answer.body);
}

// The address as the script or the echo gives it; nullopt when the check failed.
std::optional<std::string> AddressCheck::Candidate(const std::string& scriptCommand,
                                                   AddressReport& report) {
    return scriptCommand.empty() ? FromEcho(report) : FromScript(scriptCommand, report);
}

AddressReport AddressCheck::Check(const std::string& scriptCommand) {
    AddressReport report;
    if (config_.FUsername.empty() || config_.FPassword.empty()) {
        report.noAccount = true;
        return report;
    }
    try {
        TRegistry reg(hive_);
        const bool storable = reg.OpenKey(kSettingsKey, true);
        const auto candidate = Candidate(scriptCommand, report);
        if (!candidate) {
            return report;
        }
        report.seen = *candidate;
        if (!storable) {
            // What was delivered could not be kept, so every check would send it again.
            report.failure = CheckFailure::StoreFailed;
            return report;
        }
        if (candidate->empty() && report.failure == CheckFailure::None) {
            report.failure = CheckFailure::Empty;  // still stored, as any other answer
        }
        // Read after the candidate, so a check that ran meanwhile is taken into account.
        if (*candidate != reg.ReadString(names::lastIP)) {
            if (candidate->empty()) {
                reg.WriteString(names::lastIP, *candidate);  // nothing to deliver
            } else {
                report.address = *candidate;
                report.changed = true;
            }
        }
        CheckIpv6(reg, report);
        report.target = DeliveryTarget(config_);
        report.targetChanged = report.target != reg.ReadString(names::lastTarget);
    } catch (const std::exception&) {
        // A failed check reports what it had; a later attempt tries again.
        report.failure = CheckFailure::StoreFailed;
    }
    return report;
}

void AddressCheck::CheckIpv6(TRegistry& reg, AddressReport& report) {
    if (!config_.ipv6 || !interfaces_) {
        return;
    }
    const std::vector<InterfaceAddress> addresses = interfaces_->Ipv6Addresses();
    report.seen6 = ChooseIpv6Address(addresses).value_or("");
    if (report.seen6.empty()) {
        report.missing6 = NoIpv6AddressText(addresses);
        return;
    }
    if (report.seen6 != reg.ReadString(names::lastIP6)) {
        report.address6 = report.seen6;
        report.changed6 = true;
    }
}

void AddressCheck::StoreDelivered(const AddressReport& report) {
    if (!report.changed && !report.changed6 && !report.targetChanged) {
        return;
    }
    try {
        TRegistry reg(hive_);
        reg.OpenKey(kSettingsKey, true);
        if (report.changed) {
            reg.WriteString(names::lastIP, report.address);
        }
        if (report.changed6) {
            reg.WriteString(names::lastIP6, report.address6);
        }
        if (report.targetChanged) {
            reg.WriteString(names::lastTarget, report.target);
        }
    } catch (const std::exception&) {
        // The store refuses: the change is found, and sent, again at the next check.
    }
}

}  // namespace ddns
