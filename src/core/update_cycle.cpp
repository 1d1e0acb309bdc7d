#include "core/update_cycle.h"

namespace ddns {

std::chrono::milliseconds IntervalForIndex(int index) {
    static constexpr int kMinutes[] = {5, 15, 30, 90};
    const int minutes = index >= 0 && index < 4 ? kMinutes[index] : 15;
    return std::chrono::minutes(minutes);
}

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

void UpdateCycle::ApplyInterval() {
    timer_.SetInterval(IntervalForIndex(config_.ComboBox1));
}

void UpdateCycle::Stop() {
    stopped_ = true;
    DisarmRetry();
}

void UpdateCycle::UpdateDNS() {
    if (stopped_) {
        return;
    }
    requested_ = true;
    if (depth_ != waitingAt_) {
        return;  // the working cycle's loop picks it up
    }
    ++depth_;
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{depth_};
    while (requested_ && !stopped_) {
        requested_ = false;
        RunCycle();
    }
}

void UpdateCycle::RetryTimer() {
    DisarmRetry();
    UpdateDNS();
}

void UpdateCycle::OnSystemEvent(SystemEvent) {
    const auto now = time_.monotonic.Now();
    if (lastExtraCheck_ && now - *lastExtraCheck_ < kExtraCheckSpacing) {
        ArmRetry(std::chrono::ceil<std::chrono::milliseconds>(*lastExtraCheck_ +
                                                              kExtraCheckSpacing - now));
        return;
    }
    lastExtraCheck_ = now;
    UpdateDNS();
}

void UpdateCycle::ArmRetry(std::chrono::milliseconds wait) {
    const auto at = time_.monotonic.Now() + wait;
    if (retryAt_ && *retryAt_ <= at) {
        return;
    }
    retryAt_ = at;
    time_.retryTicks.Start(wait);
}

void UpdateCycle::DisarmRetry() {
    if (retryAt_) {
        retryAt_.reset();
        time_.retryTicks.Stop();
    }
}

void UpdateCycle::RunCycle() {
    CycleOutcome outcome = Work();
    if (stopped_) {
        return;  // the program ends: nothing more to show or plan
    }
    outcome.when = time_.wall.Now();
    if (const auto wait = schedule_.After(outcome, timer_.UntilTick())) {
        ArmRetry(*wait);
    } else if (!outcome.CallsForRetry()) {
        DisarmRetry();
    }
    if (retryAt_) {
        outcome.nextTry = outcome.when + std::chrono::duration_cast<WallTime::duration>(
                                             *retryAt_ - time_.monotonic.Now());
    }
    for (CycleListener* listener : listeners_) {
        listener->CycleEnded(outcome);
    }
}

CycleOutcome UpdateCycle::Work() {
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
    if (stopped_) {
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
