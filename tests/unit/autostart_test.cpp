/*
 * Checks how AutoStart registers and removes the program's start entry, and how
 * FallbackAutoStartEntries divides that work between a machine-wide store and the user's own. One
 * group of tests records the calls to see their exact order; the other compares the contents of
 * two map-based stores before and after. A refused write surfaces as an exception whose text names
 * the place of the entry, so the messages are compared in full.
 */
#include "settings/autostart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "settings/errors.h"
#include "unit/fake_parts.h"

namespace ddns {
namespace {

using ::testing::ElementsAre;

// Logs calls instead of keeping entries, for tests where the order matters.
class RecordingEntries : public AutoStartEntries {
public:
    std::vector<std::string> calls;
    bool writable = true;
    bool Write(const std::string& name, const std::string& command) override {
        // Logged before the refusal is returned, so refused attempts are visible as well.
        calls.push_back("write " + name + "=" + command);
        return writable;
    }
    bool Remove(const std::string& name) override {
        calls.push_back("remove " + name);
        // Reports that nothing was removed. The first test still expects turning off to succeed,
        // so a false from Remove must not raise.
        return false;
    }
    bool Exists(const std::string&) override { return false; }
    // This text appears in brackets in the error message, e.g. (/etc/zorvoClient).
    std::string Where(const std::string& name) const override { return "/etc/" + name; }
};

// Each call uses the same name, so turning on after the program has moved overwrites the old path.
// The quotes keep a path with a space, such as /opt/My Tools/ddns, together as one program name.
TEST(AutoStart, OnWritesTheQuotedPathOffWritesEmptyThenRemoves) {
    RecordingEntries entries;
    AutoStart(entries, "/opt/My Tools/ddns").SetAutoStart(true);
    AutoStart(entries, "/usr/bin/ddns").SetAutoStart(true);  // a moved executable
    AutoStart(entries, "/usr/bin/ddns").SetAutoStart(false);
    EXPECT_THAT(entries.calls, ElementsAre("write zorvoClient=\"/opt/My Tools/ddns\"",
                                           "write zorvoClient=\"/usr/bin/ddns\"",
                                           "write zorvoClient=", "remove zorvoClient"));
}

TEST(AutoStart, ARefusedWriteRaisesAndRemovesNothing) {
    RecordingEntries entries;
    entries.writable = false;
    for (bool enabled : {true, false}) {
        try {
            AutoStart(entries, "/usr/bin/ddns").SetAutoStart(enabled);
            // Reached only when nothing was thrown.
            FAIL();
        } catch (const ERegistryException& e) {
            EXPECT_STREQ(e.what(), "Failed to set data for 'zorvoClient' (/etc/zorvoClient)");
        }
    }
    // One refused write for each pass. Turning off writes the empty command first and raises
    // there; had it gone on to Remove, there would be three calls.
    EXPECT_EQ(entries.calls.size(), 2u);
}

// The machine's entry where it may be written, else the user's; never both.
TEST(AutoStart, FallsBackToTheUsersOwnEntry) {
    // Contents of both stores before and after one SetAutoStart call; the user's store accepts
    // writes in every row.
    struct Case {
        const char* label;
        bool machineWritable;
        std::map<std::string, std::string> machineBefore, userBefore;
        bool enabled;
        std::map<std::string, std::string> machineAfter, userAfter;
    };
    const std::string on = "\"/usr/bin/ddns\"";
    // A successful machine write also clears the user's "old" entry, so the program is not started
    // twice. When the machine refuses, its existing entry decides: if it already holds the same
    // command, turning on adds nothing for the user, and turning off leaves an empty user entry
    // that overrides it.
    const Case cases[] = {
        {"machine writable", true, {}, {{"zorvoClient", "old"}}, true, {{"zorvoClient", on}}, {}},
        {"machine writable, off", true, {{"zorvoClient", on}}, {}, false, {}, {}},
        {"machine refused", false, {}, {}, true, {}, {{"zorvoClient", on}}},
        {"machine refused, off", false, {}, {{"zorvoClient", on}}, false, {}, {}},
        {"machine's entry starts it already",
         false,
         {{"zorvoClient", on}},
         {},
         true,
         {{"zorvoClient", on}},
         {}},
        {"machine's entry stays, the user's disabled one overrides it",
         false,
         {{"zorvoClient", on}},
         {},
         false,
         {{"zorvoClient", on}},
         {{"zorvoClient", ""}}},
    };
    for (const auto& c : cases) {
        test::FakeEntries machine, user;
        machine.entries = c.machineBefore;
        machine.writable = c.machineWritable;
        user.entries = c.userBefore;
        FallbackAutoStartEntries entries(machine, user);
        AutoStart(entries, "/usr/bin/ddns").SetAutoStart(c.enabled);
        EXPECT_EQ(machine.entries, c.machineAfter) << c.label;
        EXPECT_EQ(user.entries, c.userAfter) << c.label;
    }
}

// Where a user's entry cannot override the machine's (the Run keys), turning it off while the
// machine's entry stays is not reported as done: the user learns who can remove it, and no
// empty entry of the user's pretends otherwise. Turning it on needs nothing more.
TEST(AutoStart, AMachineEntryTheUserMayNotRemoveIsToldNotHidden) {
    const std::string on = "\"C:\\DDNS\\client.exe\"";
    test::FakeEntries machine, user;
    machine.entries = {{"zorvoClient", on}};
    machine.writable = false;
    machine.where = "HKEY_LOCAL_MACHINE\\Run\\zorvoClient";
    user.entries = {{"zorvoClient", ""}};  // what earlier versions wrote
    // AddToMachines says that user entries come on top of the machine's and cannot cancel them.
    // Without this argument, as in the table above, the same situation ends with an empty user
    // entry and no exception.
    FallbackAutoStartEntries entries(machine, user,
                                     FallbackAutoStartEntries::UserEntries::AddToMachines);
    try {
        AutoStart(entries, "C:\\DDNS\\client.exe").SetAutoStart(false);
        FAIL() << "reported as done";
    } catch (const EAutoStartStays& e) {
        // The bracketed part is machine.where, so the user is told which entry is responsible.
        EXPECT_STREQ(e.what(),
                     "\"Start with Windows\" stays on for every user: the machine's entry "
                     "(HKEY_LOCAL_MACHINE\\Run\\zorvoClient) starts the program at logon, and only "
                     "an administrator can remove it");
    }
    EXPECT_EQ(machine.entries.at("zorvoClient"), on);
    // The old empty entry is removed even though the call raised.
    EXPECT_TRUE(user.entries.empty());
    // The quoted path equals the command the machine already has, so no user entry is needed.
    AutoStart(entries, "C:\\DDNS\\client.exe").SetAutoStart(true);
    EXPECT_TRUE(user.entries.empty()) << "the machine's entry starts it already";
}

TEST(AutoStart, WhenNeitherEntryCanBeWrittenTheMessageSaysWhere) {
    test::FakeEntries machine, user;
    // With both stores refusing there is nothing left to fall back on, and the message joins both
    // places with "or".
    machine.writable = user.writable = false;
    machine.where = "/etc/xdg/autostart/zorvoClient.desktop";
    user.where = "/home/u/.config/autostart/zorvoClient.desktop";
    FallbackAutoStartEntries entries(machine, user);
    try {
        AutoStart(entries, "/usr/bin/ddns").SetAutoStart(true);
        FAIL();
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(),
                     "Failed to set data for 'zorvoClient' (/etc/xdg/autostart/zorvoClient.desktop "
                     "or /home/u/.config/autostart/zorvoClient.desktop)");
    }
}

}  // namespace
}  // namespace ddns
