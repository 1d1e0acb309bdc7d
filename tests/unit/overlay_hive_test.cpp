/*
 * Checks how two fake stores, the machine's and the user's, act as one hive. A read takes the
 * user's own value where there is one and falls back to the machine's, while a write goes to the
 * user's store as long as the machine's refuses it. SettingsStore and TRegistry both work through
 * the overlay, and the tests then look into each fake directly to see which store took a value.
 */
#include "settings/overlay_hive.h"

#include <gtest/gtest.h>

#include "settings/errors.h"
#include "settings/registry.h"
#include "settings/settings_names.h"
#include "settings/settings_store.h"
#include "unit/fake_hive.h"
#include "unit/fake_parts.h"
#include "unit/fake_protection.h"

namespace ddns::test {
namespace {

// The administrator's settings in a machine store that this user may not write.
class OverlayHiveTest : public ::testing::Test {
protected:
    FakeHive machine;
    FakeHive user;
    // Members are constructed in the order they are declared, so the two fakes must stay above the
    // overlay, and the overlay and codec above the store.
    OverlayHive hive{machine, user};
    FakeProtection protection;
    PasswordCodec codec{protection};
    SettingsStore store{hive, codec};
    ClientConfig config;

    void SetUp() override {
        machine.Put(kSettingsKey, names::username, Sz("admin"));
        machine.Put(kSettingsKey, names::password, Sz("cHc="));  // "pw", as older versions kept it
        machine.Put(kSettingsKey, names::interval, Dword(3));
        machine.Put(kSettingsKey, names::lastIP, Sz("1.1.1.1"));
        machine.Put(kSettingsKey, names::edtHostname, Sz("home.example"));
        machine.writable = false;
    }
    // Looks past the overlay into the user's store; null means that the user has no value of that
    // name.
    const RegValue* Own(const char* name) const { return user.Get(kSettingsKey, name); }
};

TEST_F(OverlayHiveTest, TheMachinesSettingsAreTheDefaultsOfAUserWhoMayNotWriteThem) {
    EXPECT_FALSE(store.IsFirstRun());
    store.LoadSettings(config);
    EXPECT_EQ(config.FUsername, "admin");
    EXPECT_EQ(config.FPassword, "pw");
    EXPECT_EQ(config.ComboBox1, 3);
    EXPECT_EQ(config.edtHostname, "home.example");
    EXPECT_TRUE(user.hive.Find(kSettingsKey)) << "the user's own key is there to write to";
}

TEST_F(OverlayHiveTest, AUsersSaveAndLastAddressStayTheirs) {
    store.LoadSettings(config);
    TRegistry reg(hive);
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    // Written through the registry because SaveSettings leaves lastIP alone.
    reg.WriteString(names::lastIP, "2.2.2.2");
    EXPECT_FALSE(hive.UserKeepsOwnAccount()) << "a last address of their own is no account";
    config.FUsername = "me";
    config.FPassword = "mine";
    // 0 is a real choice and differs from the machine's 3, so reading it back shows that a stored
    // zero counts as the user's value and not as a missing one.
    config.SelectInterval(0);
    store.SaveSettings(config);
    EXPECT_TRUE(hive.UserKeepsOwnAccount());

    EXPECT_EQ(*Own(names::username), Sz("me"));
    EXPECT_EQ(*Own(names::interval), Dword(0));
    EXPECT_EQ(*Own(names::lastIP), Sz("2.2.2.2"));
    EXPECT_EQ(*machine.Get(kSettingsKey, names::username), Sz("admin")) << "the machine's stay";
    EXPECT_EQ(*machine.Get(kSettingsKey, names::lastIP), Sz("1.1.1.1"));

    ClientConfig again;
    store.LoadSettings(again);
    EXPECT_EQ(again.FUsername, "me");
    EXPECT_EQ(again.FPassword, "mine");
    EXPECT_EQ(again.ComboBox1, 0);
    EXPECT_EQ(again.edtHostname, "home.example") << "what the user never saved: the machine's";
}

TEST_F(OverlayHiveTest, AWriteThatReachesTheMachineStoreRemovesTheUsersOwnValue) {
    store.LoadSettings(config);
    TRegistry reg(hive);
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    reg.WriteString(names::lastIP, "2.2.2.2");  // while the user could not write the machine's
    machine.writable = true;                    // now a member of the settings group
    // The key was opened before the right changed, so the overlay has to choose the store at each
    // write, not once at OpenKey.
    reg.WriteString(names::lastIP, "3.3.3.3");
    EXPECT_EQ(*machine.Get(kSettingsKey, names::lastIP), Sz("3.3.3.3"));
    EXPECT_EQ(Own(names::lastIP), nullptr);
    EXPECT_EQ(reg.ReadString(names::lastIP), "3.3.3.3");
}

TEST_F(OverlayHiveTest, NeitherStoreWritableIsTheUsualError) {
    // SetUp already closed the machine's store. A load needs one store it can write to, even with
    // an account there to read.
    user.writable = false;
    EXPECT_THROW(store.LoadSettings(config), ERegistryException);
}

}  // namespace
}  // namespace ddns::test
