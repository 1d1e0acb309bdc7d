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
    requested_ = true;
    if (running_) {
        return;  // the running cycle's loop picks it up
    }
    running_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{running_};
    while (requested_) {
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

    const std::string address = check_.CheckIP(script);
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
    runner_.RunCommand(command.commandLine, config_.FShowErrors, command.input);
}

}  // namespace ddns
