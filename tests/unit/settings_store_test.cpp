/*
 * Checks how SettingsStore moves a ClientConfig to and from the settings key of a FakeHive. A load
 * needs write access, adds the few defaults that must be stored, then reads value by value and
 * stops at the first bad one, so fields after it keep what they had. A save writes the
 * configuration back but leaves lastIP and showErrors as they are. CheckSettings is a separate
 * step that looks only at the configuration and names what is empty. The tests seed and inspect
 * the hive beneath the store, so reading and writing are judged apart.
 */
#include "settings/settings_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "settings/errors.h"
#include "settings/settings_names.h"
#include "unit/fake_hive.h"
#include "unit/fake_parts.h"
#include "unit/fake_protection.h"

namespace ddns::test {
namespace {

using ::testing::ElementsAre;

// The store is built from the hive and codec, so they must stay declared above it. The one config
// lives through a whole test, and a field that a load does not reach keeps its earlier value.
class SettingsStoreTest : public ::testing::Test {
protected:
    FakeHive hive;
    FakeProtection protection;
    PasswordCodec codec{protection};
    SettingsStore store{hive, codec};
    ClientConfig config;

    const RegValue* Stored(const char* name) const { return hive.Get(kSettingsKey, name); }
    void Put(const char* name, RegValue value) { hive.Put(kSettingsKey, name, std::move(value)); }

    // Gives the names in the order the hive holds them, which is the order of their creation and
    // not of the alphabet. Call it only once the settings key exists, because the result of Find
    // is used unchecked.
    std::vector<std::string> StoredNames() const {
        std::vector<std::string> names;
        for (const auto& [name, value] : hive.hive.Find(kSettingsKey)->values)
            names.push_back(name);
        return names;
    }

    // A valid configuration as the window would hold it before Save.
    void FillForSave() {
        // Hostname mode and the custom script are both on, so CheckSettings has a host and a
        // script to require; the refusal cases then spoil one thing each.
        config.FUsername = "user";
        config.FPassword = "secret";
        config.SelectInterval(2);
        config.chkStartWin = true;
        config.SetPostButton(PostButton::rbDefaultHostname, true);
        config.edtHostname = "home";
        config.edtCustomCommand = "-d x";
        config.chkCustomIPScript = true;
        config.edtCustomIpScript = "\"/opt/ip.sh\"";
        config.FLastScriptDir = "/opt/";
        config.ipv6 = true;
    }
};

// Only four values are stored; the other defaults live in the config alone, so chkStartWin is true
// although no startWin exists. IsFirstRun goes by the account and not by the key, so it stays true
// after the load and turns false once "bob" is saved, even with an empty password.
TEST_F(SettingsStoreTest, FirstRunWritesExactlyTheFourDefaults) {
    EXPECT_TRUE(store.IsFirstRun());
    store.LoadSettings(config);
    EXPECT_TRUE(store.IsFirstRun()) << "a key with no account, as the engine leaves it";
    EXPECT_THAT(StoredNames(), ElementsAre("username", "password", "interval", "lastIP"));
    EXPECT_EQ(*Stored("username"), Sz(""));
    EXPECT_EQ(*Stored("password"), Sz(""));
    EXPECT_EQ(*Stored("interval"), Dword(1));
    EXPECT_EQ(*Stored("lastIP"), Sz("127.0.0.1"));

    EXPECT_EQ(config.FUsername, "");
    EXPECT_EQ(config.FPassword, "");
    EXPECT_EQ(config.ComboBox1, 1);
    EXPECT_TRUE(config.chkStartWin);
    EXPECT_TRUE(config.FShowErrors);
    EXPECT_EQ(config.CurrentPostMode(), PostMode::Default);
    EXPECT_TRUE(config.rbDefault);
    EXPECT_FALSE(config.chkCustomIPScript);
    EXPECT_FALSE(config.ipv6);
    // The joined text is empty only if each of the four is, so one comparison covers them.
    EXPECT_EQ(config.edtHostname + config.edtCustomCommand + config.edtCustomIpScript +
                  config.FLastScriptDir,
              "");
    config.FUsername = "bob";
    store.SaveSettings(config);
    EXPECT_FALSE(store.IsFirstRun()) << "an account stored";
}

TEST_F(SettingsStoreTest, AStartWithEveryValuePresentLoadsThemAndWritesNothing) {
    Put("username", Sz("bob"));
    Put("password", {REG_BINARY, "m1:pw"});
    Put("interval", Dword(3));
    Put("startWin", Dword(0));
    Put("showErrors", Dword(0));
    Put("lastIP", Sz("1.2.3.4"));
    Put("rbDefault", Dword(0));
    Put("rbDefaultHostname", Dword(0));
    Put("rbCustomPost", Dword(1));
    Put("edtHostname", Sz("h"));
    Put("edtCustomCommand", Sz("-d [IP]"));
    Put("chkCustomIPScript", Dword(2));
    Put("edtCustomIpScript", Sz("\"/x y/ip.sh\""));
    Put("FLastScriptDir", Sz("/x y/"));
    Put("ipv6", Dword(1));
    store.LoadSettings(config);
    // Put does not raise the count, so zero means that the load itself wrote nothing: defaults are
    // stored only where a value is missing.
    EXPECT_EQ(hive.writes, 0);
    EXPECT_TRUE(config.ipv6);
    EXPECT_EQ(config.FUsername, "bob");
    EXPECT_EQ(config.FPassword, "pw");
    EXPECT_EQ(config.ComboBox1, 3);
    EXPECT_FALSE(config.chkStartWin);
    EXPECT_FALSE(config.FShowErrors);
    EXPECT_EQ(config.CurrentPostMode(), PostMode::CustomParameters);
    EXPECT_EQ(config.edtHostname, "h");
    EXPECT_EQ(config.edtCustomCommand, "-d [IP]");
    EXPECT_TRUE(config.chkCustomIPScript) << "any value but 0 reads as yes";
    EXPECT_EQ(config.edtCustomIpScript, "\"/x y/ip.sh\"");
    EXPECT_EQ(config.FLastScriptDir, "/x y/");
}

struct BadValue {
    const char* name;
    RegValue stored;
    const char* message;
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the fixture's own.
class SettingsBadValue : public SettingsStoreTest,
                         public ::testing::WithParamInterface<BadValue> {};

TEST_P(SettingsBadValue, StopsTheLoadNamingTheValue) {
    Put(GetParam().name, GetParam().stored);
    // A marker: this value is loaded after each of those in the table, so "stored" must not
    // replace "before" when one of them fails.
    Put("FLastScriptDir", Sz("stored"));
    config.FLastScriptDir = "before";
    try {
        store.LoadSettings(config);
        FAIL() << "the load must stop";
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
    EXPECT_EQ(config.FLastScriptDir, "before") << "values after the failing one are not loaded";
}

// Both startWin cases hold text, but "1" with its NUL is two bytes and fails on its type, while
// "true" with its NUL is five, more than an integer's four, and fails as data. Eight zero bytes
// fail the same way although their type is right. The index is part of each test's name because
// startWin appears twice and googletest needs unique names.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsBadValue,
    ::testing::Values(
        BadValue{"startWin", Sz("1"), "Invalid data type for 'startWin'"},
        BadValue{"startWin", Sz("true"), "Failed to get data for 'startWin'"},
        BadValue{"username", Dword(1), "Invalid data type for 'username'"},
        BadValue{"password", Dword(1), "Invalid data type for 'password'"},
        BadValue{"interval", Sz("1"), "Invalid data type for 'interval'"},
        BadValue{
            "interval", {REG_DWORD, std::string(8, '\0')}, "Failed to get data for 'interval'"},
        BadValue{"rbCustomPost", {REG_BINARY, "\x01"}, "Invalid data type for 'rbCustomPost'"},
        BadValue{"edtCustomIpScript", Dword(0), "Invalid data type for 'edtCustomIpScript'"}),
    [](const auto& param) { return std::string(param.param.name) + std::to_string(param.index); });

TEST_F(SettingsStoreTest, TextsLoadAsStoredAndLastIPIsNeverRead) {
    Put("username", {REG_EXPAND_SZ, std::string("%USERNAME%\0", 11)});
    Put("password", Sz("cGFzcw=="));
    // A type that a text read refuses, so the load would throw if it ever read lastIP. It is also
    // present, so no default replaces it.
    Put("lastIP", Dword(5));
    store.LoadSettings(config);
    EXPECT_EQ(config.FUsername, "%USERNAME%");
    EXPECT_EQ(config.FPassword, "pass");
}

TEST_F(SettingsStoreTest, IntervalsOutsideTheListSelectNothingAndSaveAsMinusOne) {
    // 7 and -1 lie outside the list and both come back as -1, no selection, while 0 is a valid
    // first entry. The cast stores -1 as 0xFFFFFFFF, which the read turns back into -1.
    for (auto [stored, selected] : {std::pair{2, 2}, {7, -1}, {-1, -1}, {0, 0}}) {
        Put("interval", Dword(static_cast<std::uint32_t>(stored)));
        store.LoadSettings(config);
        EXPECT_EQ(config.ComboBox1, selected) << "stored " << stored;
    }
    Put("interval", Dword(7));
    store.LoadSettings(config);
    FillForSave();
    // FillForSave has just chosen 2, so this must replace it with -1: neither the 2 nor the 7 may
    // reach the store.
    config.SelectInterval(7);
    store.SaveSettings(config);
    EXPECT_EQ(*Stored("interval"), Dword(0xFFFFFFFF));
}

// An unset optional stands for a value that is not stored, which is not the same as a stored 0.
struct RadioCase {
    std::optional<int> rbDefault, rbDefaultHostname, rbCustomPost;
    bool d, h, c;
};

// With rbDefault and rbCustomPost both 1, the later one wins. A missing rbDefault counts as yes,
// so an empty store selects the default, yet a stored rbDefaultHostname of 1 still takes over from
// it. Three stored zeros select nothing at all, and 2 reads as yes.
TEST_F(SettingsStoreTest, TheLastRadioFlagThatReadsYesIsSelected) {
    const RadioCase cases[] = {
        {{}, {}, {}, true, false, false}, {1, {}, 1, false, false, true},
        {0, 0, 0, false, false, false},   {{}, 1, {}, false, true, false},
        {2, 0, 0, true, false, false},
    };
    for (const auto& c : cases) {
        // The hive is kept from case to case, so a flag that a case leaves out has to be deleted,
        // or the one put there before would still be read.
        auto put = [&](const char* name, std::optional<int> v) {
            if (v)
                Put(name, Dword(static_cast<std::uint32_t>(*v)));
            else
                hive.DeleteValue(kSettingsKey, name);
        };
        put("rbDefault", c.rbDefault);
        put("rbDefaultHostname", c.rbDefaultHostname);
        put("rbCustomPost", c.rbCustomPost);
        // A fresh config, so no selection is carried over from the case before.
        ClientConfig loaded;
        store.LoadSettings(loaded);
        EXPECT_EQ(std::tuple(loaded.rbDefault, loaded.rbDefaultHostname, loaded.rbCustomPost),
                  std::tuple(c.d, c.h, c.c));
    }
}

struct Refusal {
    const char* label;
    std::function<void(ClientConfig&)> change;
    const char* message;
};

TEST_F(SettingsStoreTest, RefusedInputIsNamed) {
    const Refusal refusals[] = {
        {"empty host", [](ClientConfig& c) { c.edtHostname.clear(); }, "Hostname string empty"},
        {"empty command",
         [](ClientConfig& c) {
             c.SetPostButton(PostButton::rbCustomPost, true);
             c.edtCustomCommand.clear();
         },
         "Command string empty"},
        {"empty script, default mode",
         [](ClientConfig& c) {
             // The script is required by its own tick and not by the mode, so an empty one is
             // refused even with the default button chosen. It shares its message with the empty
             // command.
             c.SetPostButton(PostButton::rbDefault, true);
             c.edtCustomIpScript.clear();
         },
         "Command string empty"},
    };
    for (const auto& r : refusals) {
        FillForSave();
        // Shows that the filled configuration passes, so a refusal below can come only from the
        // one change.
        EXPECT_NO_THROW(SettingsStore::CheckSettings(config));
        r.change(config);
        try {
            SettingsStore::CheckSettings(config);
            // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would leave the
            // test.
            ADD_FAILURE() << r.label << ": accepted";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), r.message) << r.label;
        }
    }
}

TEST_F(SettingsStoreTest, SaveWritesTheWholeConfigurationButLastIPAndShowErrors) {
    Put("password", Sz("bGVnYWN5"));  // a legacy text
    Put("showErrors", Dword(0));
    Put("lastIP", Sz("9.9.9.9"));
    store.LoadSettings(config);
    EXPECT_EQ(config.FPassword, "legacy");
    FillForSave();
    config.edtHostname = " ";  // blanks pass
    store.SaveSettings(config);

    EXPECT_EQ(*Stored("username"), Sz("user"));
    // The load took the old text form, but the save writes a protected block, so the value's type
    // changes from text to binary.
    EXPECT_EQ(*Stored("password"), (RegValue{REG_BINARY, "m1:secret"}));
    EXPECT_EQ(*Stored("interval"), Dword(2));
    EXPECT_EQ(*Stored("startWin"), Dword(1));
    EXPECT_EQ(*Stored("rbDefault"), Dword(0));
    EXPECT_EQ(*Stored("rbDefaultHostname"), Dword(1));
    EXPECT_EQ(*Stored("rbCustomPost"), Dword(0));
    EXPECT_EQ(*Stored("edtHostname"), Sz(" "));
    EXPECT_EQ(*Stored("edtCustomCommand"), Sz("-d x"));
    EXPECT_EQ(*Stored("chkCustomIPScript"), Dword(1));
    EXPECT_EQ(*Stored("edtCustomIpScript"), Sz("\"/opt/ip.sh\""));
    EXPECT_EQ(*Stored("FLastScriptDir"), Sz("/opt/"));
    EXPECT_EQ(*Stored("ipv6"), Dword(1));
    // Seeded with values unlike the defaults, so a save that rewrote either one from a default
    // would be noticed.
    EXPECT_EQ(*Stored("showErrors"), Dword(0));
    EXPECT_EQ(*Stored("lastIP"), Sz("9.9.9.9"));

    config.FPassword.clear();
    store.SaveSettings(config);
    EXPECT_EQ(*Stored("password"), Sz("")) << "the empty password is an empty text";
}

// The username is already stored, so the failure is not about a missing default: a load wants
// write access before it reads anything. The load must be tried first, while the config is still
// empty, or the check that nothing was loaded would see what FillForSave put there.
TEST_F(SettingsStoreTest, AStoreWithoutWriteAccessFailsNamingUsername) {
    Put("username", Sz("bob"));
    hive.writable = false;
    for (bool saving : {false, true}) {
        try {
            if (saving) {
                FillForSave();
                store.SaveSettings(config);
            } else {
                store.LoadSettings(config);
            }
            FAIL();
        } catch (const ERegistryException& e) {
            EXPECT_STREQ(e.what(), "Failed to set data for 'username'");
        }
        if (!saving) {
            EXPECT_EQ(config.FUsername, "") << "nothing loaded";
        }
    }
}

}  // namespace
}  // namespace ddns::test
