/*
 * Checks that a secret sealed with the key file of one folder opens again only with that key.
 * Protect makes the key when the folder has none, whereas Unprotect only reads it. Objects built
 * separately on the same folder must understand each other, so the key file is all they share.
 * Failures come back as an empty optional.
 */
#include "platform/posix/protection_sodium.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "integration/temp_dir.h"

namespace ddns::test {
namespace {

TEST(SodiumProtection, RoundTripsAndTheKeyIsReadableByAllWritableByItsOwner) {
    TempDir dir;
    SodiumProtection protection(dir.path());
    // The length, 8, is given because the text holds a NUL; quote, backslash and line feed must
    // survive too.
    const std::string secret("p\"w\\ \n\0x", 8);
    const auto block = protection.Protect(secret);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->find("p\"w"), std::string::npos) << "the block is not the clear text";
    EXPECT_NE(*block, *protection.Protect(secret)) << "a fresh nonce each time";
    // A new object has to take the key from the file, so this also proves that the key was saved.
    EXPECT_EQ(SodiumProtection(dir.path()).Unprotect(*block), secret);

    struct stat st {};
    ASSERT_EQ(::stat((dir / "machine.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(st.st_size, 32);
}

TEST(SodiumProtection, ABlockFromAnotherMachineOrDamagedDoesNotOpen) {
    TempDir here, there;
    const auto block = SodiumProtection(here.path()).Protect("secret");
    ASSERT_TRUE(block.has_value());
    SodiumProtection other(there.path());
    // Without this call the next check could fail for want of a key instead of for a wrong one.
    ASSERT_TRUE(other.Protect("x").has_value());  // the other machine has its own key
    EXPECT_FALSE(other.Unprotect(*block).has_value());

    SodiumProtection same(here.path());
    std::string damaged = *block;
    // One flipped bit in the last byte is enough for the block to be refused.
    damaged.back() = static_cast<char>(damaged.back() ^ 1);
    EXPECT_FALSE(same.Unprotect(damaged).has_value());
    EXPECT_FALSE(same.Unprotect(block->substr(0, 10)).has_value());
    EXPECT_FALSE(same.Unprotect("").has_value());
    EXPECT_FALSE(SodiumProtection(there / "none").Unprotect(*block).has_value())
        << "no key yet: nothing opens, and reading makes no key";
}

TEST(SodiumProtection, AnotherUserOfTheMachineReadsTheSameSecret) {
    if (!CanSwitchUser()) {
        GTEST_SKIP() << "switching to another user needs root";
    }
    TempDir dir;
    const auto block = SodiumProtection(dir.path()).Protect("shared secret");
    ASSERT_TRUE(block.has_value());
    // The result is passed as a number: 0 when the other user gets the very same text, 1
    // otherwise.
    EXPECT_EQ(RunAsNobody([&] {
                  return SodiumProtection(dir.path()).Unprotect(*block) == "shared secret" ? 0 : 1;
              }),
              0);
}

TEST(SodiumProtection, AFolderThatCannotHoldAKeyFailsToProtect) {
    TempDir dir;
    // A plain file in place of the folder stops root as well, whom permission bits would not.
    WriteFile(dir / "file", "");
    EXPECT_FALSE(SodiumProtection(dir / "file").Protect("secret").has_value());
}

}  // namespace
// A key planted as a FIFO, or a link to an endless device, is no key: nothing hangs or fills
// memory, and nothing is protected or opened with it.
TEST(SodiumProtection, AKeyThatIsNoRegularFileIsRefused) {
    TempDir source;
    const auto block = SodiumProtection(source.path()).Protect("secret");
    ASSERT_TRUE(block);
    // Round 0 plants the FIFO and round 1 the link to /dev/zero.
    for (int planted = 0; planted < 2; ++planted) {
        TempDir dir;
        const std::string key = dir / "machine.key";
        ASSERT_EQ(planted == 0 ? ::mkfifo(key.c_str(), 0644) : ::symlink("/dev/zero", key.c_str()),
                  0);
        EXPECT_FALSE(SodiumProtection(dir.path()).Unprotect(*block)) << planted;
        // Protect must neither wait on the FIFO nor take 32 zero bytes from the device as its key.
        EXPECT_FALSE(SodiumProtection(dir.path()).Protect("secret")) << planted;
    }
}

}  // namespace ddns::test
