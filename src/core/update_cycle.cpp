#include "core/update_cycle.h"

namespace ddns {

std::chrono::milliseconds IntervalForIndex(int index) {
    static constexpr int kMinutes[] = {5, 15, 30, 90};
    const int minutes = index >= 0 && index < 4 ? kMinutes[index] : 15;
    return std::chrono::minutes(minutes);
}

void UpdateCycle::ApplyInterval() {
    timer_.SetInterval(IntervalForIndex(config_.ComboBox1));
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

void UpdateCycle::RunCycle() {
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
    if (!config_.chkOverride && address.empty()) {
        return;
    }
    config_.chkOverride = false;
    place_.SetCurrentDirectory(place_.ExecutableFolder());
    if (config_.chkCustomIPScript) {
        host += "&IP=" + address;
    }
    const UpdateCommand command =
        builder_.BuildUpdateCommand(config_, config_.CurrentPostMode(), host, address, custom);
    const CommandResult result =
        runner_.Run(command.commandLine, config_.FShowErrors, command.input);
    // Not delivered: the next trigger finds the change again. A service that refused is not
    // asked again, since repeated refused updates get accounts blocked, unless it asked to be.
    if ((!result.Succeeded() && !result.HoldsErrorMarker()) || result.AsksToTryAgain()) {
        check_.RestoreLastIP(report);
    }
}

}  // namespace ddns
