// `TmainForm`: the settings window's and the tray's rules, without a toolkit.
#include "ui/main_form.h"

#include <exception>

#include "core/delivery_target.h"
#include "core/status_text.h"

namespace ddns {

std::string ApplicationErrorText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
        return message + ".";
    }
    return message;
}

bool TmainForm::Handle(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        platform_.ShowApplicationError(ApplicationErrorText(e.what()));
        return false;
    }
}

// A step that fails is shown and the steps that do not depend on it still run, so a store
// that cannot be read or an autostart entry that cannot be written never leaves the program
// without its timer and its first cycle.
void TmainForm::FormCreate() {
    config_.FUsername.clear();
    config_.FPassword.clear();
    controls_.PageIndex = 0;
    config_.SelectInterval(kDefaultInterval);
    Handle([&] {
        if (store_.IsFirstRun()) {
            platform_.ShowWindow();  // before anything is read: defaults first, loaded values after
        }
    });
    if (Handle([&] { store_.LoadSettings(config_); })) {
        // The entry follows the stored setting; after a failed load that setting is unknown.
        Handle([&] {
            try {
                autoStart_.SetAutoStart(config_.chkStartWin);
            } catch (const EAutoStartStays&) {
                // Told at the Save that turned it off; no box at every start for it.
            }
        });
    }
    controls_.Edit1 = config_.FUsername;
    controls_.Edit2 = config_.FPassword;
    Remember();
    cycle_.ApplyInterval();
    timer_.SetEnabled(true);
    ApplyEnablingRules();
    cycle_.UpdateDNS();
}

void TmainForm::FormShow() {
    platform_.SetTrayActive(false);
    controls_.btnSaveShield = home_.SaveAsksApproval();
}

bool TmainForm::FormCloseQuery() {
    platform_.HideWindow();
    return false;
}

void TmainForm::ComboBox1Change(int index) {
    config_.SelectInterval(index);
    cycle_.ApplyInterval();
}

void TmainForm::PostButtonClick(PostButton button) {
    config_.SetPostButton(button, true);
    ApplyEnablingRules();
}

void TmainForm::chkCustomIPScriptClick(bool ticked) {
    config_.chkCustomIPScript = ticked;
    controls_.edtCustomIpScriptEnabled = controls_.btnOpenScriptEnabled = ticked;
}

void TmainForm::ApplyEnablingRules() {
    controls_.edtHostnameEnabled = config_.rbDefaultHostname;
    controls_.edtCustomCommandEnabled = config_.rbCustomPost;
    controls_.edtCustomIpScriptEnabled = controls_.btnOpenScriptEnabled = config_.chkCustomIPScript;
}

void TmainForm::btnOpenScriptClick() {
    const auto chosen = platform_.RunOpenDialog(config_.FLastScriptDir);
    if (!chosen) {
        return;
    }
    config_.edtCustomIpScript = '"' + *chosen + '"';
    config_.FLastScriptDir = chosen->substr(0, chosen->find_last_of("/\\") + 1);
}

void TmainForm::btnSaveClick() {
    if (controls_.Edit1.empty() || controls_.Edit2.empty()) {
        errorBox_.ShowError("User/Password cannot be empty");
        return;
    }
    config_.FUsername = controls_.Edit1;
    config_.FPassword = controls_.Edit2;
    // Compared with what the last Save that went through stored, not with the live values: a
    // Save refused below has taken the account over already.
    const bool accountChanged =
        config_.FUsername != saved_.username || config_.FPassword != saved_.password;
    // In this order: a refusal changes nothing, and the cycle runs with all of it stored.
    SettingsStore::CheckSettings(config_);
    cycle_.ApplyInterval();
    const bool handed = home_.Following();
    if (handed) {
        // The machine's engine keeps the settings: it stores them and runs the cycle, or says
        // why not, and what is typed stays in the window.
        if (const auto refusal = home_.HandSettings()) {
            errorBox_.ShowError(*refusal);
            return;
        }
    } else {
        store_.SaveSettings(config_);
        if (accountChanged) {
            store_.ForgetDeliveredTarget();
        }
    }
    std::optional<std::string> staysOn;
    try {
        autoStart_.SetAutoStart(config_.chkStartWin);
    } catch (const EAutoStartStays& e) {
        // Told at the Save that turned it off; it holds nothing else back.
        if (saved_.startWin) {
            staysOn = e.what();
        }
    }
    // A new account or target takes effect at once: the cycle sends when the target differs
    // from the one last delivered; the override box forces it as ever.
    const bool targetChanged = DeliveryTarget(config_) != saved_.target;
    Remember();
    if (!handed) {
        cycle_.SettingsSaved(accountChanged || targetChanged);
    }
    timer_.SetEnabled(true);  // a no-op unless start-up could not get that far
    platform_.HideWindow();
    if (staysOn) {
        platform_.ShowApplicationError(ApplicationErrorText(*staysOn));
    }
}

void TmainForm::History1Click() {
    std::vector<std::string> lines;
    if (!Handle([&] { lines = store_.History(); })) {
        return;
    }
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    platform_.ShowHistory(text.empty() ? kNoHistoryText : text);
}

void TmainForm::EngineLetGo(const std::string& reason) {
    if (reason == letGo_) {
        return;  // a program refused again and again is told once
    }
    letGo_ = reason;
    platform_.Notify(kApplicationTitle, std::string(kEngineLetGoText) + reason +
                                            "; this program updates the address itself.");
}

void TmainForm::Remember() {
    saved_ = {config_.FUsername, config_.FPassword, DeliveryTarget(config_), config_.chkStartWin};
    home_.Settled();
}

void TmainForm::CycleEnded(const CycleOutcome& outcome) {
    controls_.lblStatus = StatusText(outcome, config_.rbDefaultHostname ? config_.edtHostname : "");
    platform_.ShowStatus(controls_.lblStatus, ShowsWarning(outcome));
    // Each change between working and failing is told once, not at every retry.
    if (outcome.kind != CycleOutcome::Kind::NothingToDo && outcome.Failed() != failing_) {
        failing_ = outcome.Failed();
        platform_.Notify(failing_ ? kFailingTitle : kWorkingTitle, controls_.lblStatus);
    }
    // A record sent again is told once for what the zone showed, not at each cycle that finds
    // it so again.
    if (outcome.dns.state == DnsState::Drift && outcome.dns.shows != repairTold_) {
        repairTold_ = outcome.dns.shows;
        platform_.Notify(kRepairedTitle, controls_.lblStatus);
    } else if (outcome.dns.state == DnsState::InDns) {
        repairTold_.clear();
    }
}

}  // namespace ddns
