// The engine's local channel as text, and a program that hands its cycles to an engine: what it
// asks, what it shows, what it refuses, and what it does when the engine goes away.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/engine_face.h"
#include "core/delivery_target.h"
#include "core/engine_messages.h"
#include "settings/settings_names.h"
#include "ui/main_form.h"
#include "unit/form_parts.h"

namespace ddns::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Covers the engine's channel at two levels. The EngineMessages tests turn outcomes, requests and
// settings into text, feed them to the readers, often in small pieces, and check that broken input
// is refused. The EngineFaceTest tests join a real form and an EngineFace to a scripted engine and
// platform: a test sets the fake engine's fields, calls Look so that the face notices, acts on the
// form, and reads what was asked and shown. There runner.runs counts the cycles the program ran
// itself, and engine.asked those it left to the engine.
CycleOutcome Refusal() {
    CycleOutcome o;
    o.kind = CycleOutcome::Kind::Refused;
    o.when = WallTime(std::chrono::seconds(1797545678));
    o.address = "203.0.113.7";
    o.address6 = "2001:db8::7";
    // Holds a carriage return, newlines and a backslash, which a format made of lines must escape
    // to bring back unchanged. The script error below adds characters of several bytes.
    o.serviceText = "ERROR: the DNS server did not answer\r\ntry again \\later\n";
    o.tryAgain = true;
    o.exitStatus = 0;
    o.nextTry = o.when + std::chrono::minutes(2);
    o.errorText = o.serviceText;
    o.scriptErrorText = "Fehler: “é”";
    return o;
}

// Compares field by field, so a failure names the one that was lost. A field added to CycleOutcome
// needs a line here, or its loss goes unnoticed.
void ExpectSame(const CycleOutcome& a, const CycleOutcome& b) {
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.when, b.when);
    EXPECT_EQ(a.address, b.address);
    EXPECT_EQ(a.address6, b.address6);
    EXPECT_EQ(a.ipv6Missing, b.ipv6Missing);
    EXPECT_EQ(a.checkFailure, b.checkFailure);
    EXPECT_EQ(a.deliveryFailure, b.deliveryFailure);
    EXPECT_EQ(a.exitStatus, b.exitStatus);
    EXPECT_EQ(a.serviceText, b.serviceText);
    EXPECT_EQ(a.tryAgain, b.tryAgain);
    EXPECT_EQ(a.nextTry, b.nextTry);
    EXPECT_EQ(a.errorText, b.errorText);
    EXPECT_EQ(a.scriptErrorText, b.scriptErrorText);
    EXPECT_EQ(a.dns.state, b.dns.state);
    EXPECT_EQ(a.dns.shows, b.dns.shows);
    EXPECT_EQ(a.upstreamNat, b.upstreamNat);
}

TEST(EngineMessages, BlocksArriveWholeInPiecesOfAnySize) {
    // This outcome and the next fill fields that Refusal leaves at their defaults: the check
    // failure, the DNS verdict and the upstream NAT address.
    CycleOutcome failed;
    failed.kind = CycleOutcome::Kind::CheckFailed;
    failed.checkFailure = CheckFailure::TimedOut;
    CycleOutcome updated;
    updated.kind = CycleOutcome::Kind::Updated;
    updated.dns = {DnsState::Drift, "198.51.100.9"};
    updated.upstreamNat = "100.64.1.2";
    // Blocks of both kinds follow each other with nothing between them, so the reader has to find
    // each end itself. The two welcomes carry opposite flags, so a value left over from the first
    // would show in the second.
    const std::string bytes = EncodeWelcome(true) + EncodeOutcome(Refusal()) +
                              EncodeWelcome(false) + EncodeOutcome(failed) + EncodeOutcome(updated);
    // Pieces of one byte cut each line and escape, seven bytes cut at shifting places, and the
    // full size brings all blocks in one call.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, bytes.size()}) {
        EngineBlockReader reader;
        std::vector<EngineBlock> blocks;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            // Add appends the blocks a piece completes and returns true also when it completes
            // none. substr shortens the last piece to what is left.
            ASSERT_TRUE(reader.Add(std::string_view(bytes).substr(at, piece), blocks));
        }
        ASSERT_EQ(blocks.size(), 5u) << piece;
        EXPECT_EQ(blocks[0].type, EngineBlock::Type::Welcome);
        EXPECT_TRUE(blocks[0].maySave);
        ExpectSame(blocks[1].outcome, Refusal());
        EXPECT_FALSE(blocks[2].maySave);
        ExpectSame(blocks[3].outcome, failed);
        ExpectSame(blocks[4].outcome, updated);
    }
}

// A service's long answer goes whole; only past the bound is it cut, on a character, and the
// block holding three such texts stays within its own.
TEST(EngineMessages, ALongTextGoesWholeUpToItsBoundAndIsCutOnACharacterPastIt) {
    CycleOutcome o;
    o.serviceText = "ERROR: " + std::string(20000, 'x');
    // The é takes two bytes and begins at the last byte inside the bound, so only half of it would
    // fit. The cut must fall before it, which leaves kMaxTextBytes - 1 letters.
    o.errorText = std::string(kMaxTextBytes - 1, 'a') + "é" + std::string(20000, '\n');
    // Newlines grow when they are escaped. The bound counts the text before that, as exactly
    // kMaxTextBytes of them come back.
    o.scriptErrorText = std::string(2 * kMaxTextBytes, '\n');
    const std::string block = EncodeOutcome(o);
    // The reader refuses a block past this size, so the encoder has to stay below it even with
    // three long texts.
    EXPECT_LT(block.size(), kMaxBlockBytes);
    EngineBlockReader reader;
    std::vector<EngineBlock> blocks;
    ASSERT_TRUE(reader.Add(block, blocks));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].outcome.serviceText, o.serviceText);
    EXPECT_EQ(blocks[0].outcome.errorText, std::string(kMaxTextBytes - 1, 'a'));
    EXPECT_EQ(blocks[0].outcome.scriptErrorText, std::string(kMaxTextBytes, '\n'));
}

TEST(EngineMessages, WhatIsNotTheEnginesSpeechEndsTheReading) {
    // All but the last input close their block with a blank line, so it is the content that is
    // refused. The last never ends and runs past kMaxBlockBytes.
    const std::pair<const char*, std::string> cases[] = {
        {"an unknown block", "hello\n\n"},
        {"a line without a value", "outcome\nkind\n\n"},
        {"an unknown escape", "outcome\naddress=\\x\n\n"},
        {"an escape at the end", "outcome\naddress=\\\n\n"},
        {"a kind out of range", "outcome\nkind=6\n\n"},
        {"a kind that is not a number", "outcome\nkind=1x\n\n"},
        {"a welcome that says neither", "engine\nmay-save=yes\n\n"},
        {"a block without end",
         std::string("outcome\naddress=") + std::string(kMaxBlockBytes, 'a')},
    };
    for (const auto& [label, bytes] : cases) {
        // A new reader for each case, so that bytes left from a refused input cannot affect the
        // next.
        EngineBlockReader reader;
        std::vector<EngineBlock> blocks;
        EXPECT_FALSE(reader.Add(bytes, blocks)) << label;
        EXPECT_TRUE(blocks.empty()) << label;
    }
    EngineBlockReader reader;
    std::vector<EngineBlock> blocks;
    // An unknown field in a known block is passed over, unlike an unknown block, so an engine may
    // say more than this reader knows.
    EXPECT_TRUE(reader.Add("outcome\nkind=1\nnewer-field=x\n\n", blocks)) << "a newer field";
}

// The engine's error block is its reason for letting a client go, read as the face reads it.
TEST(EngineMessages, AnErrorBlockGivesTheReasonTheClientWasLetGo) {
    EngineBlockReader reader;
    std::vector<EngineBlock> blocks;
    // An ordinary outcome goes first, so the reason has to be found behind another block.
    ASSERT_TRUE(
        reader.Add(EncodeOutcome(CycleOutcome{}) + EncodeError("a line: too long"), blocks));
    EXPECT_EQ(LetGoReason(blocks), "a line: too long");
    // With the error block gone only the outcome is left, and that gives no reason.
    blocks.pop_back();
    EXPECT_EQ(LetGoReason(blocks), std::nullopt);
}

TEST(EngineMessages, RequestsAreKnownLines) {
    for (auto request : {EngineRequest::Update, EngineRequest::UpdateForced, EngineRequest::Saved,
                         EngineRequest::SavedForced, EngineRequest::Settings,
                         EngineRequest::SettingsForced, EngineRequest::Edits}) {
        std::string line = EngineRequestLine(request);
        ASSERT_EQ(line.back(), '\n');
        // The encoder ends the line with its newline, while the parser takes the line without it.
        line.pop_back();
        EXPECT_EQ(ParseEngineRequest(line), request) << line;
    }
    // The match is exact: capitals, a space at the end or a second space before `force` make a
    // line unknown, and so does an empty one.
    for (const char* other : {"", "UPDATE", "update ", "update  force", "saved  force", "state"}) {
        EXPECT_EQ(ParseEngineRequest(other), std::nullopt) << other;
    }
}

TEST(EngineMessages, AClientsBytesAreReadByTheChannelsRules) {
    struct Case {
        const char* label;
        // Each piece is one call of Add, so a cut can fall inside a line.
        std::vector<std::string> pieces;
        bool maySave;
        std::vector<EngineRequest> asked;
        std::optional<std::string> refusal;
        // Whether bytes of an unfinished line are still held after the last piece.
        bool lineBegun;
    };
    using R = EngineRequest;
    // For "upd" and "ate\nsa" the first call asks nothing; the second completes `update` and keeps
    // "sa", so a line has begun. A refusal drops the requests read in the same piece:
    // "update\nsaved\n" from one who may not save asks nothing, although `update` comes first.
    // Edits end with a blank line, so the case in three pieces reports them only with its third.
    const Case cases[] = {
        {"two requests in one piece",
         {"update\nsaved force\n"},
         true,
         {R::Update, R::SavedForced},
         std::nullopt,
         false},
        {"a line in pieces", {"upd", "ate\nsa"}, false, {R::Update}, std::nullopt, true},
        {"garbage", {"bogus\n"}, true, {}, "unknown request", false},
        {"a Save from one who may not",
         {"update\nsaved\n"},
         false,
         {},
         "this user may not change the machine's settings",
         false},
        {"a forced update from one who may not",
         {"update force\n"},
         false,
         {},
         "this user may not change the machine's settings",
         false},
        {"unsaved edits from one who may not",
         {"edits\n"},
         false,
         {},
         "this user may not change the machine's settings",
         false},
        {"unsaved edits from one who may, in pieces",
         {"edits\nedtHost", "name=a.example\n", "\nupdate\n"},
         true,
         {R::Edits, R::Update},
         std::nullopt,
         false},
        {"a forced update from one who may",
         {"update force\n"},
         true,
         {R::UpdateForced},
         std::nullopt,
         false},
        {"a line that never ends",
         {std::string(kMaxRequestBytes, 'u')},
         true,
         {},
         "request too long",
         true},
    };
    for (const Case& c : cases) {
        EngineRequestReader reader;
        EngineRequestReader::Read read;
        std::vector<EngineRequest> asked;
        for (const std::string& piece : c.pieces) {
            // `read` keeps only the last piece's result, so the refusal compared below is the last
            // call's, while `asked` gathers the requests of all calls.
            read = reader.Add(piece, c.maySave);
            asked.insert(asked.end(), read.asked.begin(), read.asked.end());
        }
        EXPECT_EQ(asked, c.asked) << c.label;
        EXPECT_EQ(read.refusal, c.refusal) << c.label;
        EXPECT_EQ(reader.LineBegun(), c.lineBegun) << c.label;
    }
}

// Unsaved edits never carry what counts only once saved: the account and the autostart.
TEST(EngineMessages, UnsavedEditsLeaveTheAccountAndTheAutostartOut) {
    ClientConfig typed;
    typed.FUsername = "bob";
    typed.FPassword = "secret";
    typed.edtHostname = "nas.example";
    const std::string edits = EncodeEditsRequest(typed);
    EXPECT_THAT(edits, HasSubstr("nas.example"));
    for (const char* name : {names::username, names::password, names::startWin}) {
        // A field begins its line, so the name is sought between a newline and `=`. The same word
        // inside a value or a longer name does not count.
        EXPECT_THAT(edits, Not(HasSubstr(std::string("\n") + name + "="))) << name;
        ClientConfig config;
        // The receiving side keeps the rule too: the same name and value are refused as an edit
        // and taken as a setting.
        EXPECT_FALSE(ApplyEditValues({{name, "1"}}, config)) << name;
        EXPECT_TRUE(ApplySettingsValues({{name, "1"}}, config)) << name;
    }
}

// A Save's settings cross the channel whole, in pieces of any size, and are read from anyone:
// whether they are stored is the engine's answer, not a broken rule.
TEST(EngineMessages, HandedOverSettingsArriveWholeFromAnyone) {
    ClientConfig sent;
    sent.FUsername = "bob";
    // Holds the characters that matter to a name=value line: the separator, the backslash of the
    // escapes and a newline.
    sent.FPassword = "p=w\\\n";
    sent.SetPostButton(PostButton::rbDefaultHostname, true);
    sent.edtHostname = "nas.example";
    sent.SelectInterval(3);
    sent.ipv6 = true;
    sent.chkStartWin = false;
    const std::string request = EncodeSettingsRequest(sent, true);
    EngineRequestReader reader;
    std::vector<EngineRequest> asked;
    std::vector<SettingsValues> settings;
    for (std::size_t at = 0; at < request.size(); at += 7) {
        // The cut every seven bytes falls inside names, values and escapes. `false` says that the
        // sender may not save, which must not lead to a refusal here.
        auto read = reader.Add(std::string_view(request).substr(at, 7), false);
        ASSERT_EQ(read.refusal, std::nullopt);
        asked.insert(asked.end(), read.asked.begin(), read.asked.end());
        settings.insert(settings.end(), read.settings.begin(), read.settings.end());
    }
    EXPECT_THAT(asked, ElementsAre(EngineRequest::SettingsForced));
    // The values come beside the request kinds, in a list of their own, and one request must give
    // exactly one set.
    ASSERT_EQ(settings.size(), 1u);
    ClientConfig got;
    ASSERT_TRUE(ApplySettingsValues(settings[0], got));
    EXPECT_EQ(got.FPassword, sent.FPassword);
    EXPECT_EQ(DeliveryTarget(got), DeliveryTarget(sent));
    EXPECT_EQ(got.ComboBox1, 3);
    EXPECT_FALSE(got.chkStartWin);
    // The closing blank line was consumed as well, so the next request would start on a clean
    // line.
    EXPECT_FALSE(reader.LineBegun());
}

TEST(EngineMessages, SettingsThatAreNotTheProgramsAreRefused) {
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"lastIP", "192.0.2.1"},
                                                          {"showErrors", "0"},
                                                          {"ipv6", "2"},
                                                          {"interval", "x"},
                                                          {"nonsense", "1"}}) {
        ClientConfig config;
        config.FUsername = "bob";
        // Each bad value travels with a good user name. That bob is still there shows that one bad
        // value keeps the whole set from being applied.
        EXPECT_FALSE(ApplySettingsValues({{"username", "eve"}, {name, value}}, config)) << name;
        EXPECT_EQ(config.FUsername, "bob") << name << ": nothing taken";
    }
    // One input outgrows kMaxSettingsBytes, one has a line without `=`, and one an unknown escape.
    // None has the closing blank line, so the refusal does not wait for the end of the request.
    for (const auto& [bytes, refusal] : std::vector<std::pair<std::string, std::string>>{
             {"settings\nedtHostname=" + std::string(kMaxSettingsBytes, 'a'), "request too long"},
             {"settings\nno field\n", "unknown request"},
             {"settings\nedtHostname=\\q\n", "unknown request"}}) {
        EngineRequestReader reader;
        // The label is cut to 30 characters because one input is longer than kMaxSettingsBytes.
        EXPECT_EQ(reader.Add(bytes, true).refusal, refusal) << bytes.substr(0, 30);
    }
}

// An engine as the face reaches it, scripted by the test.
class FakeEngine : public EngineConnection {
public:
    // The engine's own state. Changing it has no effect on `connected` until the next Connect or
    // Receive.
    bool running = true;
    bool maySave = true;
    bool asksApproval = false;
    std::optional<std::string> letGo;  // why it lets the program go, when it does
    int asked = 0;
    // One entry for each asked cycle, in order, true when it was forced.
    std::vector<bool> forcedAsks;
    std::vector<bool> saves;                  // forced or not
    std::vector<std::string> savedPasswords;  // of the settings handed over
    std::optional<std::string> refusal;       // what it answers a Save
    std::vector<CycleOutcome> toSay;
    bool connected = false;
    // A connection that stands is kept even if `running` has turned false; it is Receive that
    // notices the end.
    bool Connect() override { return connected = connected || running; }
    bool Receive(std::vector<CycleOutcome>& outcomes) override {
        // Hands the waiting outcomes over once and leaves the list empty, so the next call does
        // not repeat them. They are given even on the call that finds the engine gone.
        outcomes = std::exchange(toSay, {});
        connected = connected && running;
        return connected;
    }
    bool MaySave() const override { return maySave; }
    bool SaveAsksApproval() const override { return asksApproval; }
    // Clears the reason as it is given, so a test that wants it heard again must set it again.
    std::optional<std::string> TakeLetGo() override { return std::exchange(letGo, {}); }
    void AskCycle(bool forced) override {
        ++asked;
        forcedAsks.push_back(forced);
    }
    std::optional<std::string> HandSettings(const ClientConfig& config, bool forced) override {
        // Only an accepted Save is recorded, so the lists show what the engine took. An empty
        // result means accepted.
        if (!refusal) {
            saves.push_back(forced);
            savedPasswords.push_back(config.FPassword);
        }
        return refusal;
    }
    void HandEdits(const ClientConfig& config) override {
        editedHosts.push_back(config.edtHostname);
    }
    std::vector<std::string> editedHosts;  // of the edits handed over
};

// Records what the form shows: the status and its warning flag keep the latest value, while
// notices and histories gather in order. The open dialog answers with no file.
class FakePlatform : public FormPlatform {
public:
    std::string status;
    bool warning = false;
    bool visible = false;
    void ShowWindow() override { visible = true; }
    void HideWindow() override { visible = false; }
    void SetTrayActive(bool) override {}
    void ShowStatus(const std::string& text, bool warn) override {
        status = text;
        warning = warn;
    }
    void Notify(const std::string&, const std::string& text) override { notified.push_back(text); }
    std::optional<std::string> RunOpenDialog(const std::string&) override { return std::nullopt; }
    void ShowApplicationError(const std::string&) override {}
    void Terminate() override {}
    void ShowHistory(const std::string& text) override { history.push_back(text); }
    std::vector<std::string> history;
    std::vector<std::string> notified;
};

class EngineFaceTest : public ::testing::Test, protected FormParts {
protected:
    FakeEngine engine;
    RecordingBox box;
    FakePlatform platform;
    TmainForm form{config, store, autoStart, home, timer, box, platform};
    // This face is told that the user has no account of their own, so it may follow the engine. It
    // gets no news of arrivals, so the tests call Look themselves after changing the fake. The
    // last argument carries the engine's reason for letting go to the form. Declared last, the
    // face is destroyed before the form and the engine it uses.
    EngineFace face{home,
                    engine,
                    [] { return false; },
                    {},
                    [this](const std::string& why) { form.EngineLetGo(why); }};

    void SetUp() override {
        StoreAccount();
        // Lets the form hear how the cycles end, which is what sets the platform's status.
        cycle.Listen(form);
    }
};

TEST_F(EngineFaceTest, AFollowingProgramAsksTheEngineAndShowsWhatItSays) {
    // Look comes before FormCreate, so the engine is already followed when the first cycle is due
    // and that cycle goes to it.
    EXPECT_EQ(face.Look(), EngineFace::kWhileFollowing);
    form.Handle([&] { form.FormCreate(); });
    form.UpdateDNSnow1Click();
    form.Timer1Timer();
    form.RetryTimerTimer();
    form.SystemEventHappened(SystemEvent::Resumed);
    EXPECT_EQ(runner.runs, 0) << "it sends nothing itself";
    EXPECT_EQ(engine.asked, 2) << "the first cycle and Update DNS now; timers and events are "
                                  "the engine's own";

    // The outcome waits in the fake until the next Look fetches it and the form shows it.
    engine.toSay = {Refusal()};
    face.Look();
    EXPECT_TRUE(platform.warning);
    EXPECT_THAT(platform.status, HasSubstr("Update refused"));
    CycleOutcome updated;
    updated.kind = CycleOutcome::Kind::Updated;
    engine.toSay = {updated};
    face.Look();
    EXPECT_FALSE(platform.warning);
}

TEST_F(EngineFaceTest, WorkBegunBeforeTheEngineWasFoundIsFinishedAndShownHere) {
    int begun = 0;
    CycleOutcome updated;
    updated.kind = CycleOutcome::Kind::Updated;
    updated.address = "203.0.113.9";
    face.Look();
    // Stands for work already under way. The first cycle takes its result instead of asking the
    // engine, although the engine is already followed; it is used once, so the later Update DNS
    // now goes to the engine and `begun` stays at 1.
    cycle.BeginWith([&] {
        ++begun;
        return updated;
    });
    form.Handle([&] { form.FormCreate(); });
    EXPECT_EQ(begun, 1);
    EXPECT_EQ(engine.asked, 0);
    EXPECT_THAT(platform.status, HasSubstr("203.0.113.9"));
    form.UpdateDNSnow1Click();
    EXPECT_EQ(engine.asked, 1) << "the next is the engine's";
    EXPECT_EQ(begun, 1);
}

// The engine keeps the settings: a Save hands them over, with the override, and the program
// writes none of them itself.
TEST_F(EngineFaceTest, ASaveIsHandedToTheEngineAndTheOverrideGoesWithIt) {
    face.Look();
    form.Handle([&] { form.FormCreate(); });
    // Taken after the set-up, so the comparison below covers the two Saves alone.
    const int writes = hive.writes;
    form.controls().Edit2 = "new";
    config.chkOverride = true;
    form.Handle([&] { form.btnSaveClick(); });
    // The first Save used up the override, so the second goes unforced: true, then false.
    form.Handle([&] { form.btnSaveClick(); });
    EXPECT_THAT(engine.saves, ElementsAre(true, false));
    EXPECT_THAT(engine.savedPasswords, ElementsAre("new", "new"));
    EXPECT_FALSE(config.chkOverride) << "the engine took it";
    EXPECT_EQ(hive.writes, writes);
    EXPECT_EQ(runner.runs, 0);
}

// A ticked override goes with the asked cycle, as it would to one run here; one who may not
// force the machine's update keeps it ticked.
TEST_F(EngineFaceTest, ATickedOverrideForcesTheEnginesCycle) {
    face.Look();
    form.Handle([&] { form.FormCreate(); });
    config.chkOverride = true;
    form.Button1Click();
    EXPECT_FALSE(config.chkOverride);
    form.UpdateDNSnow1Click();
    // From here on the engine takes no forced cycle from this user.
    engine.maySave = false;
    config.chkOverride = true;
    form.UpdateDNSnow1Click();
    EXPECT_TRUE(config.chkOverride);
    // In order: the first cycle at creation, unforced; Button1Click with the override, forced;
    // Update DNS now after the override was used up, unforced; and the last, unforced although
    // ticked, because this user may not force it.
    EXPECT_THAT(engine.forcedAsks, ElementsAre(false, true, false, false));
    EXPECT_EQ(runner.runs, 0);
}

// Unsaved edits count for the engine's cycles as they do for cycles run here: handed over before
// an asked cycle and when the window hides, once each, and again to a new engine; one who may
// not change the machine's settings keeps them.
TEST_F(EngineFaceTest, UnsavedEditsReachTheEngineBeforeItsNextCycle) {
    face.Look();
    form.Handle([&] { form.FormCreate(); });
    form.Button1Click();
    form.FormHide();
    EXPECT_THAT(engine.editedHosts, ElementsAre()) << "nothing edited";

    config.edtHostname = "other.example";
    // Hands over the edit and then asks for a cycle. The Update DNS now that follows finds nothing
    // changed since, so it asks without handing it over again.
    form.Button1Click();
    form.UpdateDNSnow1Click();
    config.edtHostname = "third.example";
    form.FormHide();
    EXPECT_THAT(engine.editedHosts, ElementsAre("other.example", "third.example"));
    // Three asked by Button1Click twice and Update DNS now once; FormHide hands edits over but
    // asks for no cycle.
    EXPECT_EQ(engine.asked, 4) << "the first cycle and three asked";

    // The first Look notices the loss, the second finds the engine again. That connection counts
    // as a new engine that knows none of the edits, so third.example is handed over again though
    // unchanged.
    engine.running = false;
    face.Look();
    engine.running = true;
    face.Look();
    form.Button1Click();
    EXPECT_THAT(engine.editedHosts, ElementsAre("other.example", "third.example", "third.example"));

    engine.maySave = false;
    config.edtHostname = "fourth.example";
    form.Button1Click();
    // The count stays at three: fourth.example was not handed over.
    EXPECT_EQ(engine.editedHosts.size(), 3u);
}

// A Save the engine refuses shows its words, which say the way; what was typed stays in the
// window, and once the right is given the same Save goes through.
TEST_F(EngineFaceTest, ASaveTheEngineRefusesIsToldAndWhatWasTypedStays) {
    face.Look();
    form.Handle([&] { form.FormCreate(); });
    // Set by hand so that both checks below mean something: still true after the refused Save,
    // false after the accepted one.
    platform.visible = true;
    const int writes = hive.writes;
    engine.refusal = "refused: sudo adduser bob ddns-client";
    form.controls().Edit2 = "new";
    config.chkOverride = true;
    form.Handle([&] { form.btnSaveClick(); });
    EXPECT_THAT(box.shown, ElementsAre("refused: sudo adduser bob ddns-client"));
    EXPECT_EQ(hive.writes, writes);
    EXPECT_TRUE(platform.visible);
    EXPECT_EQ(form.controls().Edit2, "new");
    // The override is given up only when the engine takes the Save.
    EXPECT_TRUE(config.chkOverride);

    engine.refusal.reset();
    form.Handle([&] { form.btnSaveClick(); });
    // One entry, as the fake does not record the refused Save; nothing was typed again between the
    // two clicks.
    EXPECT_THAT(engine.savedPasswords, ElementsAre("new"));
    EXPECT_FALSE(platform.visible);
}

// Save carries the shield while the engine takes a Save from this user only with an
// administrator's approval; as it is when the window opens.
TEST_F(EngineFaceTest, SaveCarriesTheShieldOnlyWhileTheEngineAsksApproval) {
    form.Handle([&] { form.FormCreate(); });
    engine.asksApproval = true;
    form.FormShow();
    EXPECT_FALSE(form.controls().btnSaveShield) << "no engine followed yet";
    face.Look();
    form.FormShow();
    EXPECT_TRUE(form.controls().btnSaveShield);
    // Changed without another Look, so it is the opening of the window that reads the answer
    // afresh.
    engine.asksApproval = false;
    form.FormShow();
    EXPECT_FALSE(form.controls().btnSaveShield);
}

// The engine's reason for letting the program go is told once, whether it came instead of the
// welcome or later; the program runs its own cycles meanwhile.
TEST_F(EngineFaceTest, TheEnginesReasonForLettingTheProgramGoIsToldOnce) {
    form.Handle([&] { form.FormCreate(); });
    // The engine is followed first, so that the next Look is the loss of a standing connection.
    face.Look();
    engine.running = false;
    engine.letGo = "too many connections";
    face.Look();
    EXPECT_FALSE(home.Following());
    engine.letGo = "too many connections";  // refused again at the next look
    face.Look();
    EXPECT_THAT(platform.notified,
                ElementsAre(std::string(kEngineLetGoText) +
                            "too many connections; this program updates the address itself."));
    // Another text is a new reason and is told, as the second notice. The repeated one before it
    // added none.
    engine.letGo = "a line too long";
    face.Look();
    EXPECT_EQ(platform.notified.size(), 2u);
}

// The engine sends the machine's account only: a user with one of their own sends it.
TEST_F(EngineFaceTest, AUserWithAnAccountOfTheirOwnRunsTheirOwnCycles) {
    bool ownAccount = true;
    // The callable reads `ownAccount` at each look, so changing the variable is enough to change
    // the answer. The fixture's own face is not used in this test.
    EngineFace own(home, engine, [&] { return ownAccount; });
    // The engine is running and could be reached, yet neither Find nor Look follows it while the
    // user has an account.
    EXPECT_EQ(own.Find(), EngineFace::kWhileAlone);
    EXPECT_EQ(own.Look(), EngineFace::kWhileAlone);
    form.Handle([&] { form.FormCreate(); });
    EXPECT_EQ(runner.runs, 1);
    EXPECT_EQ(engine.asked, 0);
    ownAccount = false;
    EXPECT_EQ(own.Look(), EngineFace::kWhileFollowing);
}

// Told of the engine's words and of a new engine, the program never looks on its own; each time
// it is alone again it readies the news of the next engine, and looks when told it cannot come.
TEST_F(EngineFaceTest, AProgramThatIsToldLooksOnlyWhenTold) {
    struct Arrivals : EngineArrivals {
        // Empty means that news of the next engine will come, so no timed look is needed; a
        // duration is how long to wait before looking again.
        std::optional<std::chrono::milliseconds> answer;
        int awaited = 0;
        std::optional<std::chrono::milliseconds> Await() override {
            ++awaited;
            return answer;
        }
    } arrivals;
    EngineFace told(home, engine, [] { return false; },
                    {.ofWords = true, .ofNewEngine = &arrivals});
    engine.running = false;
    // No engine is there, and the arrivals promise news, so no time for a next look is given. This
    // is the first Await.
    EXPECT_EQ(told.Find(), std::nullopt);
    engine.running = true;
    EXPECT_EQ(told.Find(), std::chrono::milliseconds(0)) << "what it said is read at once";
    // While following, the face is told when the engine speaks, so again there is no next time.
    EXPECT_EQ(told.Look(), std::nullopt);
    engine.running = false;
    arrivals.answer = std::chrono::seconds(10);
    // The loss leads to the second Await. It answers with ten seconds this time, and Look passes
    // that on as the wait.
    EXPECT_EQ(told.Look(), std::chrono::seconds(10));
    EXPECT_FALSE(home.Following());
    EXPECT_EQ(arrivals.awaited, 2);
}

TEST_F(EngineFaceTest, WhenTheEngineGoesTheProgramSendsAtOnceAndFollowsItWhenItComesBack) {
    engine.running = false;
    EXPECT_EQ(face.Look(), EngineFace::kWhileAlone);
    form.Handle([&] { form.FormCreate(); });
    EXPECT_EQ(runner.runs, 1) << "alone, it runs its own cycles";

    engine.running = true;
    face.Look();
    EXPECT_TRUE(home.Following());
    // Goes to the engine that was just found, so the program's own count stays at 1.
    form.UpdateDNSnow1Click();
    EXPECT_EQ(runner.runs, 1);

    // A changed address, so the cycle run at the loss has something new to deliver.
    echo.body = "3.3.3.3";
    engine.running = false;
    EXPECT_EQ(face.Look(), EngineFace::kWhileAlone);
    EXPECT_FALSE(home.Following());
    // The count goes from 1 to 2 within Look itself, with no action on the form in between.
    EXPECT_EQ(runner.runs, 2) << "what the engine may have left unsent goes at once";
}

}  // namespace
}  // namespace ddns::test
