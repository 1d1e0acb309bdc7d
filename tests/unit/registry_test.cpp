/*
 * Checks TRegistry over a FakeHive: how typed bytes become text, integers and booleans, how each
 * kind is encoded when written, and what a caller sees when a value is missing, mistyped or
 * refused. Nothing can be read or written until OpenKey has succeeded. The hive is seeded and
 * inspected directly, so an error in writing cannot hide behind the same error in reading.
 */
#include "settings/registry.h"

#include <gtest/gtest.h>

#include "settings/errors.h"
#include "unit/fake_hive.h"

namespace ddns::test {
namespace {

constexpr const char* kKey = "Software\\Test\\";

struct ReadCase {
    const char* label;
    RegValue stored;
    bool asText;           // text read, or integer read
    const char* expected;  // the text, the integer in decimal, or the message
};

class RegistryRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(RegistryRead, GivesTheValueOrTheExactMessage) {
    const ReadCase& c = GetParam();
    FakeHive hive;
    hive.Put(kKey, "v", c.stored);
    TRegistry reg(hive);
    ASSERT_TRUE(reg.OpenKey(kKey, false));
    std::string got;
    // A value and an exception's message end up in the same string, so a read that should have
    // failed but did not shows up as a plain mismatch.
    try {
        got = c.asText ? reg.ReadString("v") : std::to_string(reg.ReadInteger("v"));
    } catch (const ERegistryException& e) {
        got = e.what();
    }
    EXPECT_EQ(got, c.expected);
}

// The size is judged before the type in an integer read: "1" with its NUL is two bytes, fits in
// four and fails on its type, while "true" with its NUL is five bytes and fails as data. A short
// value is accepted, so the single byte 2 reads as 2. Text ends at the first NUL, and empty data
// reads as empty text whatever its type. Literals with a NUL inside give their length, since
// std::string would otherwise stop at it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryRead,
    ::testing::Values(
        ReadCase{"sz", Sz("abc"), true, "abc"},
        ReadCase{"sz_ends_at_nul", {REG_SZ, std::string("ab\0cd\0", 6)}, true, "ab"},
        ReadCase{
            "expand_sz_unexpanded", {REG_EXPAND_SZ, std::string("%PATH%\0", 7)}, true, "%PATH%"},
        ReadCase{"empty_data_any_type", {REG_DWORD, ""}, true, ""},
        ReadCase{"dword_as_text", Dword(1), true, "Invalid data type for 'v'"},
        ReadCase{"binary_as_text", {REG_BINARY, "\x01"}, true, "Invalid data type for 'v'"},
        ReadCase{"dword", Dword(7), false, "7"},
        ReadCase{"dword_negative", Dword(0xFFFFFFFF), false, "-1"},
        ReadCase{"short_dword", {REG_DWORD, "\x02"}, false, "2"},
        ReadCase{"text_1_as_integer", Sz("1"), false, "Invalid data type for 'v'"},
        ReadCase{"text_true_as_integer", Sz("true"), false, "Failed to get data for 'v'"},
        ReadCase{
            "long_dword", {REG_DWORD, std::string(5, '\0')}, false, "Failed to get data for 'v'"}),
    [](const auto& param) { return std::string(param.param.label); });

TEST(Registry, MissingValuesAndClosedKeys) {
    FakeHive hive;
    hive.Put(kKey, "x", Sz("1"));
    TRegistry reg(hive);
    EXPECT_EQ(reg.ReadString("x"), "") << "no key open: every value is missing";
    EXPECT_THROW(reg.WriteString("x", "2"), ERegistryException);
    // x is stored, but under kKey; after a failed open there is no current key in which to find
    // it.
    EXPECT_FALSE(reg.OpenKey("Software\\Missing", false));
    EXPECT_FALSE(reg.ValueExists("x"));

    ASSERT_TRUE(reg.OpenKey(kKey, false));
    // A missing text reads as empty, but a missing integer has no such neutral value, so
    // ReadInteger raises.
    EXPECT_EQ(reg.ReadString("missing"), "");
    EXPECT_THROW(reg.ReadInteger("missing"), ERegistryException);
    EXPECT_EQ(reg.GetDataType("missing"), REG_NONE);
    EXPECT_EQ(reg.GetDataType("x"), REG_SZ);
    EXPECT_FALSE(reg.DeleteValue("missing"));
    EXPECT_TRUE(reg.DeleteValue("x"));
    EXPECT_FALSE(reg.ValueExists("x"));
}

TEST(Registry, WritesUseTheStoredEncodings) {
    FakeHive hive;
    TRegistry reg(hive);
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteString("s", "");
    reg.WriteInteger("i", -1);
    reg.WriteBool("yes", true);
    reg.WriteBool("no", false);
    reg.WriteBinaryData("b", std::string("\0\xff", 2));
    // Empty text still carries its terminating NUL, so one byte is stored, not none.
    EXPECT_EQ(*hive.Get(kKey, "s"), (RegValue{REG_SZ, std::string(1, '\0')}));
    EXPECT_EQ(*hive.Get(kKey, "i"), Dword(0xFFFFFFFF));
    EXPECT_EQ(*hive.Get(kKey, "yes"), Dword(1));
    EXPECT_EQ(*hive.Get(kKey, "no"), Dword(0));
    EXPECT_EQ(*hive.Get(kKey, "b"), (RegValue{REG_BINARY, std::string("\0\xff", 2)}));
    // WriteBool stores only 0 or 1, yet ReadBool must take other non-zero values as true.
    hive.Put(kKey, "two", Dword(2));
    EXPECT_TRUE(reg.ReadBool("two"));

    hive.writable = false;
    try {
        reg.WriteInteger("i", 3);
        FAIL() << "a refused write must raise";
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Failed to set data for 'i'");
    }
}

}  // namespace
}  // namespace ddns::test
