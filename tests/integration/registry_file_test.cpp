/*
 * Tests the settings store that keeps a registry hive in a text file, settings.reg, with a lock
 * file beside it. Some tests use HiveFile directly and others go through TRegistry, whose error
 * messages callers see. A second HiveFile on the same folder, or a forked process, shows what
 * really reached the disk. Writers take the lock, while readers do without it. A file that cannot
 * be read or parsed raises an exception, whereas a write that cannot be carried out returns false.
 */
#include "platform/posix/registry_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "integration/temp_dir.h"
#include "settings/errors.h"
#include "settings/registry.h"

namespace ddns::test {
namespace {

// The final backslash is optional and letter case is ignored: a lookup below finds the same key in
// lower case without it.
constexpr const char* kKey = "Software\\VarkelNET\\DynDNSClient\\";

TEST(HiveFile, EveryTypeSurvivesTheFileAndTheFileIsReadable) {
    TempDir dir;
    HiveFile hive(dir.path());
    ASSERT_FALSE(hive.KeyExists(kKey));
    ASSERT_TRUE(hive.OpenKey(kKey, true));
    EXPECT_TRUE(hive.KeyExists("Software\\VarkelNET")) << "keys above are created too";
    // Values must come back with their exact type and bytes, including odd ones: a string with no
    // NUL at its end, a REG_DWORD of one byte instead of four, and an empty binary. Lengths are
    // given where the data holds a NUL that would cut the literal short.
    const std::pair<const char*, RegValue> values[] = {
        {"text", {REG_SZ, std::string("a \"q\" \\ \xc3\xa9") + '\0'}},
        {"empty", {REG_SZ, std::string(1, '\0')}},
        {"lines", {REG_SZ, std::string("a\nb\0", 4)}},
        {"nonul", {REG_SZ, "x"}},
        {"expand", {REG_EXPAND_SZ, std::string("%P%\0", 4)}},
        {"dword", {REG_DWORD, std::string("\x01\0\0\x80", 4)}},
        {"shortdword", {REG_DWORD, "\x05"}},
        {"binary", {REG_BINARY, std::string("\0\xff", 2)}},
        {"emptybinary", {REG_BINARY, ""}},
        {"multi", {7, std::string("a\0\0", 3)}},
    };
    for (const auto& [name, value] : values) {
        ASSERT_TRUE(hive.SetValue(kKey, name, value)) << name;
    }
    // A second object has nothing in memory, so these values come from the file.
    HiveFile reopened(dir.path());
    for (const auto& [name, value] : values) {
        EXPECT_EQ(reopened.QueryValue(kKey, name), value) << name;
    }
    EXPECT_EQ(reopened.QueryValue("software\\varkelnet\\dyndnsclient", "TEXT"), values[0].second)
        << "names compare without regard to case";
    const std::string text = ReadFile(dir / "settings.reg");
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\VarkelNET\\DynDNSClient]\n"), text.npos);
    EXPECT_NE(text.find("\"text\"=\"a \\\"q\\\" \\\\ é\"\n"), text.npos) << text;
    // The four bytes 01 00 00 80 are stored lowest first and so print as 80000001.
    EXPECT_NE(text.find("\"dword\"=dword:80000001\n"), text.npos) << text;
    // Type 2 is written as bytes: 25 50 25 is "%P%", followed by its NUL.
    EXPECT_NE(text.find("\"expand\"=hex(2):25,50,25,00\n"), text.npos) << text;
    EXPECT_NE(text.find("\"multi\"=hex(7):61,00,00\n"), text.npos) << text;
}

TEST(HiveFile, AHandEditWithCrlfCommentsAndNoFinalLineEndLoads) {
    TempDir dir;
    // The file mixes what an editor may leave behind: a byte order mark, CRLF line ends, both
    // comment signs, spaces around the equals sign, a hex value continued on a second line and a
    // last line without an end.
    WriteFile(dir / "settings.reg",
              "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
              "; edited by hand\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\VarkelNET\\DynDNSClient]\r\n"
              "# the account\r\n"
              "\"username\" = \"bob\"\r\n"
              "\"password\"=hex:01,02,\\\r\n"
              "  03\r\n"
              "\"interval\"=dword:00000002");
    HiveFile hive(dir.path());
    TRegistry reg(hive);
    ASSERT_TRUE(reg.OpenKey(kKey, false));
    EXPECT_EQ(reg.ReadString("username"), "bob");
    // The backslash joins the two lines, so the value has three bytes.
    EXPECT_EQ(reg.ReadBinaryData("password"), "\x01\x02\x03");
    EXPECT_EQ(reg.ReadInteger("interval"), 2);
}

TEST(HiveFile, AnUnparseableFileIsNeverOverwritten) {
    TempDir dir;
    const std::string damaged =
        "[HKEY_LOCAL_MACHINE\\Software\\VarkelNET\\DynDNSClient]\n\"username\"=\"bob\"\n"
        "\"interval\"=dword:xyz\n";
    WriteFile(dir / "settings.reg", damaged);
    HiveFile hive(dir.path());
    try {
        // The value being set is itself well formed, but saving would rewrite the whole file and
        // lose the line that could not be read.
        hive.SetValue(kKey, "username", {REG_SZ, std::string("eve\0", 4)});
        FAIL() << "a damaged file must not be written";
    } catch (const ERegistryException& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(dir / "settings.reg"), message.npos) << message;
        EXPECT_NE(message.find("line 3"), message.npos) << message;
    }
    // Reading throws as well, so a damaged store is not mistaken for an empty one.
    EXPECT_THROW(hive.KeyExists(kKey), ERegistryException);
    EXPECT_THROW(hive.OpenKey(kKey, true), ERegistryException);
    EXPECT_EQ(ReadFile(dir / "settings.reg"), damaged);
}

TEST(HiveFile, AFolderThatCannotBeWrittenRefusesWritesWithTheRegistryMessage) {
    TempDir dir;
    {
        HiveFile hive(dir.path());
        ASSERT_TRUE(hive.OpenKey(kKey, true));
        ASSERT_TRUE(hive.SetValue(kKey, "username", {REG_SZ, std::string("bob\0", 4)}));
    }
    // A folder below a plain file can be neither made nor written, by any user.
    HiveFile below(dir / "settings.reg/sub");
    TRegistry reg(below);
    // OpenKey only returns false here; the exception comes with the first write.
    EXPECT_FALSE(reg.OpenKey(kKey, true));
    try {
        reg.WriteString("username", "x");
        FAIL();
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Failed to set data for 'username'");
    }
    if (!CanSwitchUser()) {
        GTEST_SKIP() << "switching to another user needs root";
    }
    // Another user can read the machine-wide store but not change it.
    const int result = RunAsNobody([&] {
        HiveFile hive(dir.path());
        TRegistry r(hive);
        // The number tells which step went wrong: 1 for a key that is missing or opens for
        // writing, 2 for a write that went through, 3 for a wrong message.
        if (!hive.KeyExists(kKey) || r.OpenKey(kKey, true))
            return 1;
        try {
            r.WriteString("username", "eve");
            return 2;
        } catch (const ERegistryException& e) {
            return std::string(e.what()) == "Failed to set data for 'username'" ? 0 : 3;
        }
    });
    EXPECT_EQ(result, 0);
    // Read back through a new object to show that the refused write left the file as it was.
    EXPECT_EQ(HiveFile(dir.path()).QueryValue(kKey, "username"),
              (RegValue{REG_SZ, std::string("bob\0", 4)}));
}

TEST(HiveFile, TwoProcessesWritingAtOnceLoseNothing) {
    TempDir dir;
    // The key exists before the fork, so the children compete over values alone.
    ASSERT_TRUE(HiveFile(dir.path()).OpenKey(kKey, true));
    constexpr int kWrites = 40;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        // Both children change the same file 40 times each. A writer that saved from an outdated
        // copy would erase values the other had just added.
        children[c] = ::fork();
        if (children[c] == 0) {
            HiveFile hive(dir.path());
            bool ok = true;
            for (int i = 0; i < kWrites; ++i) {
                const std::string name = "p" + std::to_string(c) + "_" + std::to_string(i);
                // SetValue stands before the &&, so the remaining writes still run after one has
                // failed.
                ok = hive.SetValue(kKey, name, {REG_DWORD, std::string(4, static_cast<char>(i))}) &&
                     ok;
            }
            ::_exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    HiveFile hive(dir.path());
    for (int c = 0; c < 2; ++c) {
        // All 80 names, p0_0 to p1_39, must be there.
        for (int i = 0; i < kWrites; ++i) {
            const std::string name = "p" + std::to_string(c) + "_" + std::to_string(i);
            EXPECT_TRUE(hive.QueryValue(kKey, name).has_value()) << name;
        }
    }
}

// Another local user holds the lock of a store whose lock file an older version left readable
// to everyone: a writer gives up after its bound with the store's error instead of waiting for
// good. A lock file made now cannot even be opened by that user.
TEST(HiveFile, ALockHeldByAnotherUserDelaysAWriterOnlyForItsBound) {
    if (!CanSwitchUser()) {
        GTEST_SKIP() << "switching to another user needs root";
    }
    TempDir dir;
    ASSERT_TRUE(HiveFile(dir.path()).OpenKey(kKey, true));
    // A lock file made now must refuse to open even for reading, since a read-only descriptor is
    // enough to hold a flock.
    EXPECT_EQ(RunAsNobody([&] {
                  return ::open((dir / "settings.reg.lock").c_str(), O_RDONLY) < 0 ? 0 : 1;
              }),
              0)
        << "only the store's writers may open its lock";

    ::chmod((dir / "settings.reg.lock").c_str(), 0644);
    // The child writes one byte once it holds the lock, and the parent's read waits for it, so the
    // write below is sure to meet a held lock.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        // The file is opened before the switch of user, and the lock is taken after it.
        const int fd = ::open((dir / "settings.reg.lock").c_str(), O_RDONLY);
        if (!SwitchToNobody() || fd < 0 || ::flock(fd, LOCK_EX) != 0)
            ::_exit(1);
        [[maybe_unused]] auto written = ::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    HiveFile hive(dir.path());
    EXPECT_FALSE(hive.SetValue(kKey, "username", {REG_SZ, std::string("x\0", 2)}));
    // The answer is empty because the write before it failed, and it comes although the lock is
    // still held.
    EXPECT_TRUE(hive.QueryValue(kKey, "username") == std::nullopt) << "readers take no lock";
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // The kernel drops a flock when its holder dies, so the same write now succeeds.
    EXPECT_TRUE(hive.SetValue(kKey, "username", {REG_SZ, std::string("x\0", 2)}));
}

TEST(HiveFile, PlantedLinksAndSpecialFilesAreNeitherFollowedNorWaitedFor) {
    TempDir dir;
    const std::string victim = dir / "victim";
    // The link's target does not exist, so following the link while creating the lock file would
    // bring it into being.
    ASSERT_EQ(::symlink(victim.c_str(), (dir / "settings.reg.lock").c_str()), 0);
    HiveFile hive(dir.path());
    EXPECT_FALSE(hive.OpenKey(kKey, true));
    EXPECT_NE(::access(victim.c_str(), F_OK), 0) << "the link was not followed";
    ::unlink((dir / "settings.reg.lock").c_str());

    // Each case plants something else in place of settings.reg and names the reason the error must
    // give.
    struct Case {
        const char* label;
        std::function<bool(const std::string&)> plant;  // true once planted
        const char* why;
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0644) == 0; },
         "it is not a regular file"},
        {"a link to /dev/zero",
         [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()) == 0; },
         "it is a symbolic link"},
        {"a huge file",
         [](const std::string& p) {
             const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY, 0644);
             // One byte over the limit: 16777217 instead of 16777216. Extending by ftruncate
             // leaves a hole, so hardly any disk space is used.
             const bool sized = fd >= 0 && ::ftruncate(fd, HiveFile::kMaxFileBytes + 1) == 0;
             ::close(fd);
             return sized;
         },
         "it is larger than 16777216 bytes"},
    };
    for (const auto& c : cases) {
        const std::string path = dir / "settings.reg";
        ::unlink(path.c_str());
        ASSERT_TRUE(c.plant(path)) << c.label;
        try {
            // A new object for each case has no earlier parse to fall back on.
            HiveFile(dir.path()).KeyExists(kKey);
            // ADD_FAILURE lets the loop go on to the other cases, where FAIL would leave the test.
            ADD_FAILURE() << c.label;
        } catch (const ERegistryException& e) {
            EXPECT_EQ(std::string(e.what()),
                      "The settings file '" + path + "' cannot be read: " + c.why)
                << c.label;
        }
    }
}

TEST(HiveFile, TemporaryFilesOfAKilledSaveGoWithTheNextWrite) {
    TempDir dir;
    HiveFile hive(dir.path());
    ASSERT_TRUE(hive.OpenKey(kKey, true));
    // A leftover is known by its ending of six letters or digits; "keep" has four and must stay.
    for (const char* name : {"settings.reg.a1B2c3", "settings.reg.Zz9Yy8"}) {
        WriteFile(dir / name, "half a hive");
    }
    WriteFile(dir / "settings.reg.keep", "not one of ours");
    ASSERT_TRUE(hive.SetValue(kKey, "username", {REG_SZ, std::string("x\0", 2)}));
    EXPECT_NE(::access((dir / "settings.reg.a1B2c3").c_str(), F_OK), 0);
    EXPECT_NE(::access((dir / "settings.reg.Zz9Yy8").c_str(), F_OK), 0);
    EXPECT_EQ(::access((dir / "settings.reg.keep").c_str(), F_OK), 0);
}

// The file is parsed once per version: a change by another program is seen at the next read.
TEST(HiveFile, AReadSeesAChangeMadeByAnotherWriter) {
    TempDir dir;
    // Two objects on one folder stand for two programs, each with its own parsed copy.
    HiveFile reader(dir.path());
    HiveFile writer(dir.path());
    ASSERT_TRUE(writer.OpenKey(kKey, true));
    // This read comes first on purpose: the reader now holds a version without the value and has
    // to notice that it is outdated.
    EXPECT_FALSE(reader.QueryValue(kKey, "lastIP"));
    // Both addresses are seven characters long, so the second write leaves the file's size as it
    // was, and a comparison of sizes alone would miss it.
    for (const char* address : {"1.1.1.1", "2.2.2.2"}) {
        ASSERT_TRUE(writer.SetValue(kKey, "lastIP", {REG_SZ, std::string(address) + '\0'}));
        EXPECT_EQ(reader.QueryValue(kKey, "lastIP")->data, std::string(address) + '\0');
    }
}

}  // namespace
}  // namespace ddns::test
