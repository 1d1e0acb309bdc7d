/*
 * Checks how registry text is parsed into keys and values, and how a key is searched and edited
 * afterwards. ParseHive gives back the hive or, on failure, a false result with the reason in
 * error. The tests then look up keys by a path below the root and values by name.
 */
#include "settings/hive_format.h"

#include <gtest/gtest.h>

namespace ddns::test {
namespace {

constexpr std::string_view kHead =
    "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\Software\\Client]\n";

TEST(ParseHive, ACommentEndingInABackslashEndsWithItsLine) {
    std::string error;
    const auto hive = ParseHive(std::string(kHead) +
                                    "; a folder: C:\\\n\"username\"=\"bob\"\n"
                                    "# another \\\n\"interval\"=dword:00000002\n",
                                error);
    ASSERT_TRUE(hive) << error;
    const HiveKey* key = hive->Find("Software\\Client");
    ASSERT_TRUE(key);
    // The explicit length 4 keeps the NUL that ends REG_SZ data; built from the bare literal, the
    // string would stop after three bytes.
    EXPECT_EQ(*key->Find("username"), (RegValue{REG_SZ, std::string("bob\0", 4)}));
    EXPECT_EQ(key->Find("interval")->type, REG_DWORD);
}

TEST(ParseHive, AKeyLineWithAnEmptyNameOrABracketIsAnError) {
    for (const char* line :
         {"[HKEY_LOCAL_MACHINE\\Software\\\\Client]", "[HKEY_LOCAL_MACHINE\\Software\\A]x]",
          "[HKEY_LOCAL_MACHINE\\Software\\[A]"}) {
        std::string error;
        EXPECT_FALSE(ParseHive(std::string(line) + "\n\"a\"=\"b\"\n", error)) << line;
        // The bad key line comes first, with no version line before it, hence the 1.
        EXPECT_EQ(error, "line 1: a key name must not be empty nor hold '[' or ']'") << line;
    }
}

TEST(ParseHive, NamesAreFoundWithoutRegardToLetterCaseAfterAnyChange) {
    std::string error;
    auto hive = ParseHive(std::string(kHead) + "\"A\"=\"1\"\n\"b\"=\"2\"\n\"C\"=\"3\"\n", error);
    ASSERT_TRUE(hive);
    HiveKey* key = hive->Find("SOFTWARE\\client\\");
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->Erase("a"));
    EXPECT_FALSE(key->Find("A"));
    EXPECT_EQ(key->Find("B")->data, std::string("2\0", 2));
    key->Set("c", {REG_SZ, std::string("4\0", 2)});
    // Erasing "A" moves "b" to index 0 and "C" to index 1, and lookups by name must follow that
    // shift.
    EXPECT_EQ(key->values.size(), 2u);
    EXPECT_EQ(key->values[1].first, "C") << "the name keeps its first spelling";
    EXPECT_EQ(key->Find("C")->data, std::string("4\0", 2));
}

}  // namespace
}  // namespace ddns::test
