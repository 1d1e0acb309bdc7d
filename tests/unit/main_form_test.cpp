/*
 * These tests drive TmainForm through the handlers a real window would call, over the in-memory
 * parts of FormParts. Most handlers run inside form.Handle, and a failure in one comes out as an
 * "app error" event of the platform. FakePlatform writes the window, tray, dialog and message
 * calls into one list in the order they arrive, so a test can compare whole sequences. Results are
 * also read from the shared config, the fake hive, the timer and the runner, which counts the
 * commands run and keeps their input. FormCreate may itself run a cycle, so tests that go on to a
 * Save count runs from a figure taken after it.
 */
#include "ui/main_form.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "settings/errors.h"
#include "settings/settings_names.h"
#include "unit/form_parts.h"

namespace ddns::test {
namespace {

using ::testing::ElementsAre;

// Stands for the window system. Showing and hiding call back into the form, as a real window's
// events would, so what the form does in FormShow or FormHide is logged after "show" or "hide".
// The form pointer must be set before either is called.
class FakePlatform : public FormPlatform {
public:
    std::vector<std::string> events;
    bool visible = false;
    // Empty stands for a dialog the user cancelled.
    std::optional<std::string> chosenScript;
    // Runs after the window counts as visible but before FormShow, so a test can look at the state
    // at the moment of showing.
    std::function<void()> onShow;
    TmainForm* form = nullptr;
    void ShowWindow() override {
        events.push_back("show");
        visible = true;
        if (onShow)
            onShow();
        form->FormShow();
    }
    void HideWindow() override {
        events.push_back("hide");
        visible = false;
        form->FormHide();
    }
    void SetTrayActive(bool active) override { events.push_back(active ? "tray on" : "tray off"); }
    // Only the latest status is kept, and it stays out of the event list, so a cycle's status text
    // does not disturb the exact comparisons of events.
    std::string status;
    bool warning = false;
    void ShowStatus(const std::string& text, bool warn) override {
        status = text;
        warning = warn;
    }
    std::optional<std::string> RunOpenDialog(const std::string& folder) override {
        // The quotes make an empty folder visible in the log, as "dialog in ''".
        events.push_back("dialog in '" + folder + "'");
        return chosenScript;
    }
    void Notify(const std::string& title, const std::string& text) override {
        events.push_back("notify: " + title + ": " + text);
    }
    void ShowApplicationError(const std::string& text) override {
        events.push_back("app error: " + text);
    }
    void Terminate() override { events.push_back("terminate"); }
    void ShowHistory(const std::string& text) override { events.push_back("history: " + text); }
};

// The order of construction matters: the FormParts base comes first, then box and platform, and
// the form last, because its constructor is handed all of them.
class MainFormTest : public ::testing::Test, protected FormParts {
protected:
    RecordingBox box;
    FakePlatform platform;
    TmainForm form{config, store, autoStart, home, timer, box, platform};

    // The form and the platform refer to each other, so the pointer back is set once both exist.
    void SetUp() override { platform.form = &form; }
};

TEST_F(MainFormTest, FirstRunShowsTheWindowBeforeAnythingIsRead) {
    // No real count of writes is -1, so the check for 0 also fails if the window is never shown.
    int writesWhenShown = -1;
    platform.onShow = [&] { writesWhenShown = hive.writes; };
    form.Handle([&] { form.FormCreate(); });
    EXPECT_EQ(writesWhenShown, 0);
    EXPECT_THAT(platform.events, ElementsAre("show", "tray off"));
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(runner.runs, 0) << "no user name and password: the cycle does nothing";
    EXPECT_EQ(form.controls().PageIndex, 0);
}

// The engine or an installer made the key with its defaults: no account stored yet is still the
// first run.
TEST_F(MainFormTest, AKeyWithNoAccountStoredIsStillTheFirstRun) {
    hive.Put(kSettingsKey, names::username, Sz(""));
    hive.Put(kSettingsKey, names::password, Sz(""));
    // A last address alone does not make an account.
    hive.Put(kSettingsKey, names::lastIP, Sz("127.0.0.1"));
    form.Handle([&] { form.FormCreate(); });
    EXPECT_THAT(platform.events, ElementsAre("show", "tray off"));
}

TEST_F(MainFormTest, ALaterStartShowsNothingAndRunsOneCycle) {
    StoreAccount();
    form.Handle([&] { form.FormCreate(); });
    EXPECT_TRUE(platform.events.empty());
    EXPECT_EQ(form.controls().Edit1, "bob");
    EXPECT_EQ(form.controls().Edit2, "pw");
    EXPECT_EQ(runner.runs, 1);
    // StoreAccount puts no interval, so this is the default.
    EXPECT_EQ(timer.Interval(), std::chrono::minutes(15));
    EXPECT_TRUE(timer.Enabled());
}

// A Save takes effect at once when it changed the account or the target: the first Save of a
// first run sends the first update; a Save that changed neither runs no cycle.
TEST_F(MainFormTest, ASaveThatChangesTheAccountOrTheTargetSendsAtOnce) {
    // Makes the form the listener for each cycle's end; the status checks in the loop depend on
    // it.
    cycle.Listen(form);
    form.Handle([&] { form.FormCreate(); });
    echo.body = "127.0.0.1";  // what the first run stored: no address change anywhere below
    struct Step {
        const char* label;
        std::function<void()> edit;
        int sent;
    };
    // The steps share one form and build on each other: "nothing changed" means unchanged since
    // the Save before it, so their order cannot be altered freely.
    const Step steps[] = {
        {"the first run's account",
         [&] {
             form.controls().Edit1 = "bob";
             form.controls().Edit2 = "wrong";
         },
         1},
        {"nothing changed", [] {}, 0},
        {"the password fixed", [&] { form.controls().Edit2 = "pw"; }, 1},
        {"a specific host",
         [&] {
             form.PostButtonClick(PostButton::rbDefaultHostname);
             config.edtHostname = "nas.example";
         },
         1},
        {"the interval only", [&] { form.ComboBox1Change(0); }, 0},
    };
    for (const Step& step : steps) {
        step.edit();
        // Emptied before each Save, so that any text found afterwards comes from a cycle that
        // ended during that Save.
        platform.status.clear();
        const int before = runner.runs;
        form.Handle([&] { form.btnSaveClick(); });
        EXPECT_EQ(runner.runs - before, step.sent) << step.label;
        EXPECT_EQ(platform.status.empty(), step.sent == 0) << step.label << ": a cycle's status";
    }
}

TEST_F(MainFormTest, AnErrorWhileCreatingIsShownAndTheTimerAndFirstCycleStillRun) {
    StoreAccount();
    // The interval is stored as a number elsewhere; text under its name makes the reading fail
    // partway, after the account.
    hive.Put(kSettingsKey, names::interval, Sz("1"));
    form.Handle([&] { form.FormCreate(); });
    EXPECT_THAT(platform.events, ElementsAre("app error: Invalid data type for 'interval'"));
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), std::chrono::minutes(15));
    EXPECT_EQ(runner.runs, 1) << "the account was read before the failure";
    EXPECT_EQ(form.controls().Edit1, "bob");
}

TEST_F(MainFormTest, AnAutostartEntryThatCannotBeWrittenStopsNothingElse) {
    StoreAccount();
    entries.writable = false;
    form.Handle([&] { form.FormCreate(); });
    // Asserted rather than expected, because the next line reads the first element.
    ASSERT_EQ(platform.events.size(), 1u);
    EXPECT_THAT(platform.events[0], ::testing::StartsWith("app error: "));
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(runner.runs, 1);
}

// FormCreate is not called here, so nothing but the Save can have started the timer.
TEST_F(MainFormTest, ASuccessfulSaveStartsATimerThatIsOff) {
    form.controls().Edit1 = "bob";
    form.controls().Edit2 = "pw";
    form.Handle([&] { form.btnSaveClick(); });
    EXPECT_TRUE(timer.Enabled());
}

TEST(ApplicationErrorText, AddsAFullStopOnlyAfterACharacterAboveIt) {
    // The last character is compared with '.', which is 0x2E: "-" (0x2D) and "'" (0x27) lie below
    // it and get nothing, while "/" (0x2F) lies just above and gets a full stop. The byte 0xE9
    // must be compared as unsigned, since as a signed char it is -23 and would count as below.
    // Empty text has no last character and stays empty.
    const std::pair<std::string, std::string> cases[] = {
        {"Hostname string empty", "Hostname string empty."},
        {"Done.", "Done."},
        {"Stop!", "Stop!"},
        {"trailing ", "trailing "},
        {"line\n", "line\n"},
        {"quote'", "quote'"},
        {"", ""},
        {"dash-", "dash-"},
        {"slash/", "slash/."},
        {"\xe9", "\xe9."}};
    for (const auto& [message, shown] : cases) {
        EXPECT_EQ(ApplicationErrorText(message), shown) << message;
    }
}

// Three Saves in a row, each getting further than the last: refused by the account check, refused
// while storing, and carried through. The window stays open until the third.
TEST_F(MainFormTest, SaveChecksTakesOverStoresAndHides) {
    StoreAccount();
    form.Handle([&] { form.FormCreate(); });
    platform.ShowWindow();
    platform.events.clear();

    form.controls().Edit1 = "alice";
    form.controls().Edit2 = "";
    form.Handle([&] { form.btnSaveClick(); });
    EXPECT_THAT(box.shown, ElementsAre("User/Password cannot be empty"));
    EXPECT_EQ(config.FUsername, "bob") << "nothing taken over";
    EXPECT_TRUE(platform.visible);

    form.controls().Edit2 = "new";
    config.SetPostButton(PostButton::rbDefaultHostname, true);
    form.Handle([&] { form.btnSaveClick(); });
    // This is the only event so far, because the refusal of the empty password went to the error
    // box and not to the platform.
    EXPECT_THAT(platform.events, ElementsAre("app error: Hostname string empty."));
    EXPECT_EQ(config.FUsername, "alice") << "taken over though not stored";
    EXPECT_EQ(config.FPassword, "new");
    EXPECT_EQ(*hive.Get(kSettingsKey, names::username), Sz("bob"));
    EXPECT_TRUE(platform.visible);

    config.edtHostname = "home";
    config.chkOverride = true;
    echo.body = "1.1.1.1";  // unchanged, but forced
    const int runsBefore = runner.runs;
    form.Handle([&] { form.btnSaveClick(); });
    EXPECT_EQ(*hive.Get(kSettingsKey, names::username), Sz("alice"));
    EXPECT_EQ(runner.runs, runsBefore + 1);
    // The override holds for one forced cycle and is cleared by it.
    EXPECT_FALSE(config.chkOverride);
    EXPECT_FALSE(platform.visible);
    EXPECT_EQ(platform.events.back(), "tray on");
}

// Save's effects in their order: the checks, the interval, the store, the autostart entry, then
// the forced cycle, which so runs with everything stored. A refusal changes none of them.
TEST_F(MainFormTest, SaveAppliesStoresAndForcesInOrder) {
    StoreAccount();
    form.Handle([&] { form.FormCreate(); });
    form.controls().Edit2 = "new";
    config.chkOverride = true;
    // This only selects the interval in the config; the timer keeps its 15 minutes until a Save
    // applies it.
    config.SelectInterval(3);

    config.SetPostButton(PostButton::rbDefaultHostname, true);
    // The start may have written an entry already; emptying the map lets the check below tell
    // whether the refused Save wrote one.
    entries.entries.clear();
    const int writes = hive.writes;
    const int runs = runner.runs;
    form.Handle([&] { form.btnSaveClick(); });
    EXPECT_EQ(hive.writes, writes);
    EXPECT_EQ(timer.Interval(), std::chrono::minutes(15)) << "no interval applied";
    EXPECT_TRUE(entries.entries.empty());
    EXPECT_EQ(runner.runs, runs);

    config.edtHostname = "home";
    bool storedBeforeCycle = false;
    // Looks at everything from inside the running command, which is how the order is proved. The
    // flag starts as false, so the test also fails if no command runs.
    runner.onRun = [&] {
        // The store holds the position in the list of intervals, 3, while the timer holds the 90
        // minutes it stands for.
        storedBeforeCycle = *hive.Get(kSettingsKey, names::interval) == Dword(3) &&
                            entries.entries.contains("zorvoClient") &&
                            timer.Interval() == std::chrono::minutes(90);
    };
    form.Handle([&] { form.btnSaveClick(); });
    EXPECT_EQ(runner.runs, runs + 1);
    EXPECT_TRUE(storedBeforeCycle);
}

TEST_F(MainFormTest, AnAutostartFailureEndsTheSaveBeforeTheForcedCycle) {
    StoreAccount();
    form.Handle([&] { form.FormCreate(); });
    form.controls().Edit2 = "new";
    config.chkOverride = true;
    entries.writable = false;
    const int runs = runner.runs;
    form.Handle([&] { form.btnSaveClick(); });
    // StoreAccount puts no such value, so finding it shows that the store was written before the
    // autostart entry failed.
    EXPECT_NE(hive.Get(kSettingsKey, names::edtHostname), nullptr) << "stored before";
    EXPECT_EQ(runner.runs, runs);
    // The forced cycle did not run, so the wish for it is still there for the next Save.
    EXPECT_TRUE(config.chkOverride);
    EXPECT_TRUE(
        platform.events.back().starts_with("app error: Failed to set data for 'zorvoClient'"))
        << "the window stays open";
}

// A machine's entry the user may not remove: the Save that turns "Start with Windows" off says
// so and still does all else a Save does; neither the starts nor the Saves after it say it again.
TEST_F(MainFormTest, AMachineEntryThatStaysOnIsToldOnceAtTheSaveThatTurnsItOff) {
    StoreAccount();
    // The setting has to be on at the start, so that the Save below is the one that turns it off.
    hive.Put(kSettingsKey, names::startWin, Dword(1));
    entries.staysOn = "the machine's Run key";
    form.Handle([&] { form.FormCreate(); });
    platform.ShowWindow();
    platform.events.clear();
    // Picks the errors out of the log, which also holds the hide and tray events of a Save that
    // succeeds. It reads the list anew at each call.
    const auto errors = [&] {
        std::vector<std::string> shown;
        for (const std::string& event : platform.events) {
            if (event.starts_with("app error")) {
                shown.push_back(event);
            }
        }
        return shown;
    };

    config.chkStartWin = false;
    form.controls().Edit2 = "new";
    const int runs = runner.runs;
    form.Handle([&] { form.btnSaveClick(); });
    EXPECT_THAT(errors(), ElementsAre("app error: \"Start with Windows\" stays on for every user: "
                                      "the machine's entry (the machine's Run key) starts the "
                                      "program at logon, and only an administrator can remove "
                                      "it."));
    // Unlike an entry that cannot be written, this message does not end the Save: the window
    // closes and the cycle runs.
    EXPECT_FALSE(platform.visible);
    EXPECT_EQ(runner.runs, runs + 1) << "the new password is sent all the same";

    platform.ShowWindow();
    platform.events.clear();
    form.controls().Edit2 = "newer";
    form.Handle([&] { form.btnSaveClick(); });
    // The setting is still off and the machine's entry still there, but this Save did not turn it
    // off, so nothing is said.
    EXPECT_THAT(errors(), ElementsAre());
    EXPECT_FALSE(platform.visible);
    EXPECT_EQ(runner.runs, runs + 2);
}

// What a Save changes reaches the service, whatever happened around it: a password saved while
// the refused one is being sent, and a password whose first Save was refused.
TEST_F(MainFormTest, APasswordSavedWhileTheRefusedOneIsSentIsSentNext) {
    StoreAccount();
    form.Handle([&] { form.FormCreate(); });
    runner.output = "ERROR: wrong user name or password";
    form.controls().Edit2 = "typo";
    // The second Save happens while the first one's command is still running, so its password
    // arrives in the middle of a cycle.
    runner.onRun = [&] {
        runner.onRun = nullptr;
        form.controls().Edit2 = "good";
        form.Handle([&] { form.btnSaveClick(); });
    };
    form.Handle([&] { form.btnSaveClick(); });
    form.Timer1Timer();
    ASSERT_GE(runner.inputs.size(), 3U);
    // The input at index 0 is that of the start's own cycle with the stored password; the refused
    // one follows at 1.
    EXPECT_THAT(runner.inputs[1], ::testing::HasSubstr("bob:typo"));
    EXPECT_THAT(runner.inputs.back(), ::testing::HasSubstr("bob:good"));
    EXPECT_EQ(runner.inputs.size(), 3U) << "sent once, not again at the tick";
}

TEST_F(MainFormTest, ANewPasswordWhoseSaveWasRefusedIsSentByTheNextSave) {
    struct Case {
        const char* label;
        std::function<void()> spoil;  // makes the first Save fail
        std::function<void()> mend;
    };
    const Case cases[] = {
        {"a script box ticked with no script",
         [&] {
             config.chkCustomIPScript = true;
             config.edtCustomIpScript.clear();
         },
         [&] { config.chkCustomIPScript = false; }},
        {"a store that refuses the write", [&] { hive.writable = false; },
         [&] { hive.writable = true; }},
    };
    for (const Case& c : cases) {
        StoreAccount();
        form.Handle([&] { form.FormCreate(); });
        const size_t sent = runner.inputs.size();
        // The label makes the password different in each case and lets the check below recognise
        // it in the command's input.
        form.controls().Edit2 = std::string("new for ") + c.label;
        c.spoil();
        form.Handle([&] { form.btnSaveClick(); });
        EXPECT_EQ(runner.inputs.size(), sent) << c.label;
        c.mend();
        // Nothing is edited between the two Saves. The refused one may already have taken the
        // password over into the config, so comparing the fields with the config alone would find
        // no change and send nothing.
        form.Handle([&] { form.btnSaveClick(); });
        ASSERT_EQ(runner.inputs.size(), sent + 1) << c.label;
        EXPECT_THAT(runner.inputs.back(), ::testing::HasSubstr(c.label)) << c.label;
    }
}

// Each change between working and failing is told once as a notification, not at every retry.
TEST_F(MainFormTest, EachChangeBetweenWorkingAndFailingIsNotifiedOnce) {
    auto outcome = [](CycleOutcome::Kind kind) {
        CycleOutcome o;
        o.kind = kind;
        o.deliveryFailure = DeliveryFailure::ExitStatus;
        o.exitStatus = 7;
        return o;
    };
    using Kind = CycleOutcome::Kind;
    // The first success tells nothing, the three failures after it tell once, the successes that
    // follow tell once, and the last failure tells again.
    for (Kind kind : {Kind::Updated, Kind::NotDelivered, Kind::NotDelivered, Kind::CheckFailed,
                      Kind::Unchanged, Kind::Updated, Kind::NothingToDo, Kind::NotDelivered}) {
        form.CycleEnded(outcome(kind));
    }
    std::vector<std::string> notified;
    for (const std::string& event : platform.events) {
        if (event.starts_with("notify: "))
            notified.push_back(event.substr(8, event.find(':', 8) - 8));
    }
    EXPECT_THAT(notified, ElementsAre("DNS update failing", "DNS update working again",
                                      "DNS update failing"));
}

TEST_F(MainFormTest, CancelHidesAndKeepsEditsInForce) {
    StoreAccount();
    form.Handle([&] { form.FormCreate(); });
    form.PostButtonClick(PostButton::rbCustomPost);
    form.ComboBox1Change(3);
    form.Button2Click();
    EXPECT_EQ(config.CurrentPostMode(), PostMode::CustomParameters);
    // The combo box handler applies the interval to the timer at once, without a Save.
    EXPECT_EQ(timer.Interval(), std::chrono::minutes(90));
    EXPECT_EQ(hive.Get(kSettingsKey, names::rbCustomPost), nullptr) << "stored only by Save";
    EXPECT_FALSE(form.FormCloseQuery()) << "closing only hides";
    // The second pair comes from FormCloseQuery, which hides the window itself and then refuses
    // the close.
    EXPECT_THAT(platform.events, ElementsAre("hide", "tray on", "hide", "tray on"));
}

TEST_F(MainFormTest, RadioAndScriptBoxEnableTheirFields) {
    StoreAccount();
    // The default mode is switched off and no other is stored, so the form starts with no radio
    // button checked.
    hive.Put(kSettingsKey, names::rbDefault, Dword(0));
    form.Handle([&] { form.FormCreate(); });
    // A reference to the form's own controls, so the checks below see what each later click
    // changed.
    const FormControls& c = form.controls();
    EXPECT_FALSE(c.edtHostnameEnabled || c.edtCustomCommandEnabled) << "none checked";
    EXPECT_FALSE(c.edtCustomIpScriptEnabled || c.btnOpenScriptEnabled);

    form.PostButtonClick(PostButton::rbDefaultHostname);
    EXPECT_TRUE(c.edtHostnameEnabled && !c.edtCustomCommandEnabled);
    form.PostButtonClick(PostButton::rbDefaultHostname);  // clicked again: no change
    EXPECT_TRUE(config.rbDefaultHostname && c.edtHostnameEnabled);
    form.PostButtonClick(PostButton::rbCustomPost);
    EXPECT_TRUE(!c.edtHostnameEnabled && c.edtCustomCommandEnabled && !config.rbDefaultHostname);
    form.PostButtonClick(PostButton::rbDefault);
    EXPECT_FALSE(c.edtHostnameEnabled || c.edtCustomCommandEnabled);

    config.edtCustomIpScript = "kept";
    form.chkCustomIPScriptClick(true);
    EXPECT_TRUE(c.edtCustomIpScriptEnabled && c.btnOpenScriptEnabled);
    form.chkCustomIPScriptClick(false);
    EXPECT_FALSE(c.edtCustomIpScriptEnabled || c.btnOpenScriptEnabled);
    EXPECT_EQ(config.edtCustomIpScript, "kept");
}

TEST_F(MainFormTest, TheScriptDialogPutsTheQuotedPathAndRemembersItsFolder) {
    platform.chosenScript = std::nullopt;
    config.edtCustomIpScript = "before";
    form.btnOpenScriptClick();
    EXPECT_EQ(config.edtCustomIpScript, "before") << "cancelled";
    platform.chosenScript = "/home/me/my scripts/ip.bat";
    form.btnOpenScriptClick();
    // The same choice a second time, to show that the dialog now opens in the folder remembered
    // from the first.
    form.btnOpenScriptClick();
    EXPECT_EQ(config.edtCustomIpScript, "\"/home/me/my scripts/ip.bat\"");
    EXPECT_EQ(config.FLastScriptDir, "/home/me/my scripts/");
    EXPECT_THAT(platform.events,
                ElementsAre("dialog in ''", "dialog in ''", "dialog in '/home/me/my scripts/'"));
    EXPECT_FALSE(config.chkCustomIPScript) << "choosing a file ticks nothing";
}

// Each cycle's end reaches the tray and the status line, naming the host the update names.
TEST_F(MainFormTest, TheTrayAndTheStatusLineShowHowTheLastCycleEnded) {
    cycle.Listen(form);
    StoreAccount();
    // Loads the account without FormCreate, so no starting cycle runs before the one asked for
    // below.
    store.LoadSettings(config);
    config.SetPostButton(PostButton::rbDefaultHostname, true);
    config.edtHostname = "home.example.org";
    echo.body = "2.2.2.2";
    form.UpdateDNSnow1Click();
    EXPECT_TRUE(platform.status.starts_with("home.example.org 2.2.2.2 \u2014 updated "))
        << platform.status;
    EXPECT_FALSE(platform.warning);
    EXPECT_EQ(form.controls().lblStatus, platform.status);

    // Without a password the cycle sends nothing, yet its end still replaces the status.
    config.FPassword.clear();
    form.UpdateDNSnow1Click();
    EXPECT_TRUE(platform.status.starts_with("No account set ")) << platform.status;
}

// Exit and the session's end both end the loop and leave no cycle to start.
TEST_F(MainFormTest, ExitAndTheSessionsEndStartNoFurtherCycle) {
    for (auto end : {&TmainForm::Exit1Click, &TmainForm::EndSession}) {
        // Each pass ends a cycle of its own, so the second does not begin with one that the first
        // already ended.
        UpdateCycle ending{config, check, builder, runner, place, timer, {retryTicks}};
        CycleHome endingHome{ending, config};
        TmainForm f{config, store, autoStart, endingHome, timer, box, platform};
        StoreAccount();
        platform.events.clear();
        const int before = runner.runs;
        (f.*end)();
        EXPECT_THAT(platform.events, ElementsAre("terminate"));
        config.chkOverride = true;
        f.UpdateDNSnow1Click();
        f.Timer1Timer();
        EXPECT_EQ(runner.runs, before);
    }
}

}  // namespace
}  // namespace ddns::test
