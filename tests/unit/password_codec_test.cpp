/*
 * Checks how a password becomes its stored form, a flag for a protected block plus the bytes, and
 * how it is read back. FakeProtection puts its machine's name before the text, so a block made on
 * one machine can be told from another's.
 */
#include "settings/password_codec.h"

#include <gtest/gtest.h>

#include "settings/errors.h"
#include "unit/fake_protection.h"

namespace ddns {
namespace {

using test::FakeProtection;

TEST(PasswordCodec, EmptyIsEmptyTextAndOthersAreProtectedBlocks) {
    FakeProtection protection;
    PasswordCodec codec(protection);
    EXPECT_EQ(codec.EncodePassword(""), (StoredPassword{false, ""}));
    EXPECT_EQ(codec.EncodePassword("p\"w\\"), (StoredPassword{true, "m1:p\"w\\"}));
    EXPECT_EQ(codec.DecodePassword({true, "m1:secret"}), "secret");
    EXPECT_EQ(codec.DecodePassword({false, ""}), "");
    EXPECT_EQ(codec.DecodePassword({false, "cGFzcw=="}), "pass") << "legacy text";
}

TEST(PasswordCodec, ForeignOrDamagedBlocksReadAsEmpty) {
    FakeProtection protection;
    PasswordCodec codec(protection);
    const StoredPassword stored = codec.EncodePassword("secret");
    // The block starts with "m1:", so it no longer opens here; the decoder answers with an empty
    // password instead of throwing.
    protection.machine = "m2";
    EXPECT_EQ(codec.DecodePassword(stored), "");
    EXPECT_EQ(codec.DecodePassword({true, ""}), "");
}

TEST(PasswordCodec, AProtectionFailureIsARefusedWrite) {
    FakeProtection protection;
    protection.fail = true;
    PasswordCodec codec(protection);
    // Caught by hand because the message counts too: it has the form of a refused registry write.
    try {
        codec.EncodePassword("secret");
        FAIL();
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Failed to set data for 'password'");
    }
}

}  // namespace
}  // namespace ddns
