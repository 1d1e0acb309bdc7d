#include "core/cycle_work.h"

namespace ddns {

void ClassifyUpdate(const CommandResult& result, CycleOutcome& outcome) {
    using Kind = CycleOutcome::Kind;
    outcome.exitStatus = result.exitStatus;
    // The service's answer to a refused update carries this marker; one that could not finish
    // the update then (its DNS server was down, say) asks to be sent again.
    if (result.output.find("ERROR:") != std::string::npos) {
        outcome.kind = Kind::Refused;
        outcome.serviceText = result.output;
        outcome.tryAgain = result.output.find("try again") != std::string::npos;
        outcome.errorText = result.output;
        return;
    }
    outcome.kind = Kind::NotDelivered;
    switch (result.end) {
        case CommandResult::End::NotStarted:
            outcome.deliveryFailure = DeliveryFailure::NotStarted;
            outcome.errorText = StartFailureText(result.program, result.failure);
            return;
        case CommandResult::End::TimeLimit:
            outcome.deliveryFailure = DeliveryFailure::TimeLimit;
            return;
        case CommandResult::End::OutputLimit:
            outcome.deliveryFailure = DeliveryFailure::OutputLimit;
            return;
        case CommandResult::End::Exited:
            break;
    }
    if (!result.Succeeded()) {
        outcome.deliveryFailure = DeliveryFailure::ExitStatus;
        return;
    }
    outcome.kind = Kind::Updated;
}

CycleOutcome CycleWork::Run(const std::function<bool()>& stopped) {
    CycleOutcome outcome;
    std::string script;
    std::string host = "-";
    const std::string custom = config_.edtCustomCommand;
    if (config_.rbDefaultHostname) {
        host = config_.edtHostname;
    }
    if (config_.chkCustomIPScript) {
        script = config_.edtCustomIpScript;
    }

    const AddressReport report = check_.Check(script);
    const std::string& address = report.address;
    outcome.address = report.seen;
    outcome.address6 = report.seen6;
    outcome.scriptErrorText = report.scriptErrorText;
    if (stopped()) {
        check_.RestoreLastIP(report);  // the change is found again at the next start
        return outcome;
    }
    if (!config_.chkOverride && address.empty() && report.address6.empty()) {
        using Kind = CycleOutcome::Kind;
        outcome.kind = report.noAccount                       ? Kind::NothingToDo
                       : report.failure != CheckFailure::None ? Kind::CheckFailed
                                                              : Kind::Unchanged;
        outcome.checkFailure = report.failure;
        return outcome;
    }
    config_.chkOverride = false;
    place_.SetCurrentDirectory(place_.ExecutableFolder());
    // With IPv6 ticked an update holds both known addresses, whichever of them changed.
    const std::string& ipv4 = config_.ipv6 && address.empty() ? report.seen : address;
    if (config_.chkCustomIPScript) {
        host += "&IP=" + ipv4;
    }
    if (config_.ipv6 && !report.seen6.empty()) {
        host += "&IP6=" + report.seen6;
    }
    const UpdateCommand command = builder_.BuildUpdateCommand(config_, config_.CurrentPostMode(),
                                                              host, ipv4, custom, report.seen6);
    const CommandResult result = runner_.Run(command.commandLine, command.input);
    ClassifyUpdate(result, outcome);
    // Not delivered: the next attempt finds the change again. A service that refused is not
    // asked again, since repeated refused updates get accounts blocked, unless it asked to be.
    if (outcome.kind == CycleOutcome::Kind::NotDelivered || outcome.tryAgain) {
        check_.RestoreLastIP(report);
    }
    return outcome;
}

}  // namespace ddns
