// `TmainForm`: the settings window's and the tray's rules, without a toolkit.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/command_runner.h"
#include "core/cycle_home.h"
#include "core/cycle_outcome.h"
#include "core/interval_timer.h"
#include "core/system_events.h"
#include "core/update_cycle.h"
#include "settings/autostart.h"
#include "settings/client_config.h"
#include "settings/settings_store.h"

namespace ddns {

inline constexpr const char* kApplicationTitle = "Varkell.NET DDNS Client";
inline constexpr const char* kWindowCaption = "Varkel.NET DDNS Client";
inline constexpr const char* kEngineLetGoText = "The machine's update engine let this program go: ";
// The box of the history of outcomes.
inline constexpr const char* kHistoryTitle = "History";
inline constexpr const char* kNoHistoryText = "No update has been recorded yet.";

// The text of the application error box: a full stop is added when the message's last
// character has a code above that of ".".
std::string ApplicationErrorText(const std::string& message);

// The state of the window's controls that is not part of the live configuration.
struct FormControls {
    std::string Edit1;
    std::string Edit2;
    bool CheckBox1 = false;  // show password
    int PageIndex = 0;       // 0 "General", 1 "Advanced"
    bool edtHostnameEnabled = false;
    bool edtCustomCommandEnabled = false;
    bool edtCustomIpScriptEnabled = true;
    bool btnOpenScriptEnabled = true;
    bool btnSaveShield = false;  // Save asks for an administrator's approval
    std::string lblStatus;       // how the last cycle ended, in UTF-8; empty before the first
};

// What the window and tray are on the platform.
class FormPlatform {
public:
    virtual ~FormPlatform() = default;
    // Shows the window and brings it to the front; the platform then raises FormShow.
    virtual void ShowWindow() = 0;
    // Hides the window; the platform then raises FormHide.
    virtual void HideWindow() = 0;
    virtual void SetTrayActive(bool active) = 0;
    // How the last cycle ended (UTF-8): on the window's status line, in the tray's tip above
    // its hint (TrayTip), and as the tray's warning picture while it failed.
    virtual void ShowStatus(const std::string& status, bool warning) = 0;
    // A desktop notification (UTF-8): the system's own, not a box that waits for the user.
    virtual void Notify(const std::string& title, const std::string& text) = 0;
    // The chosen script's full path, or nullopt when the dialog was cancelled.
    virtual std::optional<std::string> RunOpenDialog(const std::string& initialFolder) = 0;
    // The modal application error box, caption = application title.
    virtual void ShowApplicationError(const std::string& text) = 0;
    // Ends the message loop once control is back in it.
    virtual void Terminate() = 0;
    // The history of outcomes (UTF-8), read-only, in a box titled kHistoryTitle that waits for
    // the user.
    virtual void ShowHistory(const std::string& text) = 0;
};

// `TmainForm`: the settings window's rules and handlers over the live configuration, with
// nothing of a toolkit, so every rule is tested without a display. It shows how each cycle
// ended in the tray and on the window.
class TmainForm : public CycleListener {
public:
    TmainForm(ClientConfig& config, SettingsStore& store, AutoStart& autoStart, CycleHome& home,
              IntervalTimer& timer, ErrorBox& errorBox, FormPlatform& platform)
        : config_(config),
          store_(store),
          autoStart_(autoStart),
          home_(home),
          cycle_(home.cycle()),
          timer_(timer),
          errorBox_(errorBox),
          platform_(platform) {}

    // Runs one event handler; an error that escapes it goes to the application error box.
    // Answers whether the handler ran without one.
    bool Handle(const std::function<void()>& handler);

    void FormCreate();
    void FormShow();
    // What was edited and not saved counts from now on, as it does for cycles run here.
    void FormHide() {
        platform_.SetTrayActive(true);
        home_.HandEdits();
    }
    // A user's request to close: refused, the window hides instead. Answers whether to close.
    bool FormCloseQuery();

    void CheckBox1Click(bool ticked) { controls_.CheckBox1 = ticked; }
    void ComboBox1Change(int index);
    void Button1Click() { home_.UpdateDNS(); }
    // A radio button was clicked, so it is checked now.
    void PostButtonClick(PostButton button);
    void chkCustomIPScriptClick(bool ticked);
    void btnOpenScriptClick();
    void btnSaveClick();
    void Button2Click() { platform_.HideWindow(); }

    void Settings1Click() { platform_.ShowWindow(); }
    void UpdateDNSnow1Click() { home_.UpdateDNS(); }
    // "History…": the last outcomes, the newest first, as the store keeps them.
    void History1Click();
    void Exit1Click() { End(); }
    // The desktop session ends: the program ends as after Exit.
    void EndSession() { End(); }
    void Timer1Timer() { cycle_.Timer1Timer(); }
    void RetryTimerTimer() { cycle_.RetryTimer(); }
    void SystemEventHappened(SystemEvent event) { cycle_.OnSystemEvent(event); }

    void CycleEnded(const CycleOutcome& outcome) override;
    // The machine's engine let this program go, for `reason`: told once for each reason, as a
    // notification; the program runs its own cycles meanwhile.
    void EngineLetGo(const std::string& reason);

    void ApplyEnablingRules();

    ClientConfig& config() { return config_; }
    FormControls& controls() { return controls_; }

private:
    // No further cycle starts, and the message loop ends once the waiting cycles have returned.
    void End() {
        cycle_.Stop();
        platform_.Terminate();
    }

    ClientConfig& config_;
    SettingsStore& store_;
    AutoStart& autoStart_;
    CycleHome& home_;
    UpdateCycle& cycle_;
    IntervalTimer& timer_;
    ErrorBox& errorBox_;
    FormPlatform& platform_;
    FormControls controls_;
    // What the last Save that went through stored (or the start loaded): what a Save compares
    // the window's values with.
    struct Saved {
        std::string username;
        std::string password;
        std::string target;  // the update's
        bool startWin = false;
    };
    void Remember();

    Saved saved_;
    bool failing_ = false;    // the last cycle's check or update failed
    std::string letGo_;       // the reason the engine last let this program go
    std::string repairTold_;  // what the zone showed when a record was last sent again
};

}  // namespace ddns
