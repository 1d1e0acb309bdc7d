// The Win32 side of the core's interfaces against the real (Wine) registry, data protection,
// processes and sockets.
#include "platform/win32/windows_api.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "core/command_line.h"
#include "core/command_runner.h"
#include "core/dns_verdict.h"
#include "core/http_client.h"
#include "core/update_cycle.h"
#include "platform/ldns/zone_servers_ldns.h"
#include "platform/win32/autostart_win32.h"
#include "platform/win32/interface_addresses_win32.h"
#include "platform/win32/place_win32.h"
#include "platform/win32/process_win32.h"
#include "platform/win32/protection_win32.h"
#include "platform/win32/registry_win32.h"
#include "platform/win32/system_resolver_win32.h"
#include "platform/win32/tcp_connector_win32.h"
#include "settings/errors.h"
#include "settings/overlay_hive.h"
#include "settings/registry.h"
#include "settings/settings_names.h"
#include "settings/settings_store.h"
#include "unit/fake_parts.h"
#include "unit/plain_wait.h"

namespace ddns::test {
namespace {

// Root of every registry path in these tests, ending in a backslash so that a test can append its
// own part, such as "FirstRun\". FreshTestKey deletes the same "DdnsTests" key by name, so the two
// must change together.
std::string TestPrefix() {
    return "Software\\DdnsTests\\";
}

// Every run starts from a registry without the tests' key.
class FreshTestKey : public ::testing::Environment {
public:
    // Runs once before the first test, not before each one. Tests therefore stay apart only by
    // using different keys under the prefix, and a new test needs a name of its own.
    void SetUp() override {
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            HKEY software = nullptr;
            // Asks for the 32-bit view because the hive keeps its keys there; without the flag a
            // 64-bit build would clean another part of HKEY_LOCAL_MACHINE and leave the old keys.
            // A root that cannot be opened is passed over.
            if (RegOpenKeyExA(root, "Software", 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &software) ==
                ERROR_SUCCESS) {
                // Takes the key with all its subkeys. The result is ignored, since on a first run
                // there is nothing to delete.
                RegDeleteTreeA(software, "DdnsTests");
                RegCloseKey(software);
            }
        }
    }
};
// Registered while globals are initialised, so it is in place before the tests start. GoogleTest
// owns the object and deletes it; the pointer is here only to give the call a place at namespace
// scope.
const auto* const kFreshTestKey = ::testing::AddGlobalTestEnvironment(new FreshTestKey);

// Binary mode keeps CR LF and other bytes as they are in the file. A missing file gives an empty
// string, so a comparison fails instead of something being thrown. Within this namespace the name
// hides the Win32 function ReadFile.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// Puts raw typed values in through the hive and reads them through TRegistry, so the type checks
// are tried on data that TRegistry did not write itself.
TEST(Win32Registry, TypedReadsOfValuesWrittenWithRegSetValueEx) {
    Win32RegistryHive hive(TestPrefix());
    TRegistry reg(hive);
    // Fails if an earlier run's key is still there, which would make the later checks mean little.
    ASSERT_FALSE(reg.KeyExists("Typed"));
    // The path ends in a backslash here and has none in the calls around it; both forms must reach
    // the same key.
    ASSERT_TRUE(reg.OpenKey("Typed\\", true));
    EXPECT_TRUE(reg.KeyExists("Typed"));
    const std::string key = "Typed";
    // Registry strings are stored with their closing NUL, so each length is given and counts it:
    // "1" takes 2 bytes, "true" takes 5. Without the length, std::string would stop before the
    // NUL.
    hive.SetValue(key, "text1", {REG_SZ, std::string("1\0", 2)});
    hive.SetValue(key, "texttrue", {REG_SZ, std::string("true\0", 5)});
    // A DWORD is stored lowest byte first, so these four bytes are the number 2; ReadBool must
    // take any such nonzero value as true, not just 1.
    hive.SetValue(key, "dword", {REG_DWORD, std::string("\x02\0\0\0", 4)});
    hive.SetValue(key, "expand", {REG_EXPAND_SZ, std::string("%TEMP%\0", 7)});
    // Both are strings read as a number, yet they fail differently. An integer has room for 4
    // bytes: the 2 bytes of "1" fit and the type is what is refused, while the 5 bytes of "true"
    // do not fit and getting the data fails.
    const std::pair<const char*, const char*> integerReads[] = {
        {"text1", "Invalid data type for 'text1'"},
        {"texttrue", "Failed to get data for 'texttrue'"}};
    for (const auto& [name, message] : integerReads) {
        try {
            // Reaching the line after this one means nothing was thrown; the failure is noted and
            // the loop still tries the next name.
            reg.ReadBool(name);
            ADD_FAILURE() << name;
        } catch (const ERegistryException& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
    EXPECT_TRUE(reg.ReadBool("dword"));
    // The variable comes back unexpanded, and the stored NUL is not part of the string.
    EXPECT_EQ(reg.ReadString("expand"), "%TEMP%");
    EXPECT_THROW(reg.ReadString("dword"), ERegistryException);
    reg.WriteString("s", "x y");
    reg.WriteInteger("i", -1);
    EXPECT_EQ(reg.ReadString("s"), "x y");
    EXPECT_EQ(reg.ReadInteger("i"), -1);
    EXPECT_TRUE(reg.DeleteValue("s"));
    // Deleting a value that is already gone answers false and does not throw.
    EXPECT_FALSE(reg.DeleteValue("s"));
}

TEST(Win32Registry, SettingsLiveInTheViewOf32BitPrograms) {
    Win32RegistryHive hive(TestPrefix());
    TRegistry reg(hive);
    ASSERT_TRUE(reg.OpenKey("View", true));
    reg.WriteString("v", "here");
    HKEY key = nullptr;
    const std::string path = TestPrefix() + "View";
    // Goes round the hive and asks Windows directly, because the hive would look in the same view
    // it wrote to and could not show a wrong one.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &key),
              ERROR_SUCCESS);
    if (key)
        RegCloseKey(key);
#ifdef _WIN64
    // Only a 64-bit build makes this check. The key must be absent here, or settings would be
    // split between 32-bit and 64-bit programs.
    EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key),
              ERROR_SUCCESS)
        << "not in the 64-bit view";
#endif
}

TEST(Win32Registry, FirstRunWritesTheFourDefaults) {
    Win32RegistryHive hive(TestPrefix() + "FirstRun\\");
    Win32Protection protection;
    PasswordCodec codec(protection);
    SettingsStore store(hive, codec);
    ClientConfig config;
    EXPECT_TRUE(store.IsFirstRun());
    store.LoadSettings(config);
    TRegistry reg(hive);
    // Opened without leave to create, so success shows that LoadSettings itself made the key.
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
    // The default password is stored as a plain string value, so a reader of this value has to
    // accept that type too.
    EXPECT_EQ(reg.GetDataType("password"), REG_SZ);
    EXPECT_EQ(reg.ReadInteger("interval"), 1);
    EXPECT_EQ(reg.ReadString("lastIP"), "127.0.0.1");
    EXPECT_FALSE(reg.ValueExists("startWin"));
}

TEST(Win32AutoStart, TheRunKeyValueFollowsTheSetting) {
    Win32RegistryHive hive(TestPrefix() + "Auto\\");
    TRegistry reg(hive);
    RunKeyAutoStart entries(hive, "HKEY_LOCAL_MACHINE");
    try {
        // The Run key is missing under this test's prefix, and writing the entry must throw, not
        // create it.
        AutoStart(entries, "C:\\Program Files\\DDNS\\client.exe").SetAutoStart(true);
        FAIL() << "the Run key is never created";
    } catch (const ERegistryException& e) {
        // The root's name in the message is the text given to RunKeyAutoStart above; the hive's
        // real path, with the tests' prefix, does not show.
        EXPECT_STREQ(e.what(),
                     "Failed to set data for 'zorvoClient' (HKEY_LOCAL_MACHINE\\Software\\"
                     "Microsoft\\Windows\\CurrentVersion\\Run\\zorvoClient)");
    }
    ASSERT_TRUE(reg.OpenKey(kRunKey, true));
    AutoStart(entries, "C:\\Program Files\\DDNS\\client.exe").SetAutoStart(true);
    // The path is stored in quotes because it holds spaces; without them Windows could take
    // "C:\Program" as the program to start.
    EXPECT_EQ(reg.ReadString("zorvoClient"), "\"C:\\Program Files\\DDNS\\client.exe\"");
    AutoStart(entries, "C:\\Program Files\\DDNS\\client.exe").SetAutoStart(false);
    EXPECT_FALSE(reg.ValueExists("zorvoClient"));
}

// A machine without the machine-wide Run key (a fresh Wine prefix has none), or one the user
// may not write: the entry goes to the user's own Run key, made when missing, and goes again.
TEST(Win32AutoStart, WithoutTheMachinesRunKeyTheUsersOwnTakesTheEntry) {
    Win32RegistryHive machine(TestPrefix() + "NoRun\\");
    Win32RegistryHive user(TestPrefix() + "NoRun\\", Win32Root::CurrentUser);
    RunKeyAutoStart machineEntries(machine, "HKEY_LOCAL_MACHINE");
    // The last argument lets these entries create their Run key. The machine's entries lack it, so
    // they fail on the missing key and the fallback turns to the user's.
    RunKeyAutoStart userEntries(user, "HKEY_CURRENT_USER", true);
    FallbackAutoStartEntries entries(machineEntries, userEntries);
    AutoStart(entries, "C:\\DDNS\\client.exe").SetAutoStart(true);
    // The failed attempt must leave no Run key behind in the machine's hive.
    EXPECT_FALSE(machine.KeyExists(kRunKey));
    TRegistry own(user);
    ASSERT_TRUE(own.OpenKey(kRunKey, false));
    EXPECT_EQ(own.ReadString("zorvoClient"), "\"C:\\DDNS\\client.exe\"");
    AutoStart(entries, "C:\\DDNS\\client.exe").SetAutoStart(false);
    EXPECT_FALSE(user.QueryValue(kRunKey, "zorvoClient"));
}

// The machine's settings as a standard user meets them: readable, not writable.
class ReadOnlyHive : public RegistryHive {
public:
    // Keeps only a reference, so the wrapped hive must outlive this one.
    explicit ReadOnlyHive(RegistryHive& hive) : hive_(hive) {}
    bool KeyExists(std::string_view path) override { return hive_.KeyExists(path); }
    // Refuses even an open that would create nothing, so code reading through this hive has to use
    // KeyExists and QueryValue.
    bool OpenKey(std::string_view, bool) override { return false; }
    std::optional<RegValue> QueryValue(std::string_view key, std::string_view name) override {
        return hive_.QueryValue(key, name);
    }
    bool SetValue(std::string_view, std::string_view, const RegValue&) override { return false; }
    bool DeleteValue(std::string_view, std::string_view) override { return false; }

private:
    RegistryHive& hive_;
};

TEST(Win32Overlay, AStandardUsersSaveLandsUnderHkcuAndReadsFallBackToHklm) {
    Win32RegistryHive machine(TestPrefix() + "Overlay\\");
    Win32RegistryHive user(TestPrefix() + "Overlay\\", Win32Root::CurrentUser);
    {
        TRegistry admin(machine);
        ASSERT_TRUE(admin.OpenKey(kSettingsKey, true));
        admin.WriteString("username", "admin");
        admin.WriteInteger("interval", 3);
        admin.WriteString("lastIP", "1.1.1.1");
    }
    ReadOnlyHive refusing(machine);
    // Order matters: the machine's hive comes first and the user's second, where writes go when
    // the first refuses them.
    OverlayHive hive(refusing, user);
    Win32Protection protection;
    PasswordCodec codec(protection);
    SettingsStore store(hive, codec);
    ClientConfig config;
    // The user's hive is still empty, so "admin" and 3 can only come from the machine's.
    store.LoadSettings(config);
    EXPECT_EQ(config.FUsername, "admin");
    EXPECT_EQ(config.ComboBox1, 3);
    config.FUsername = "me";
    config.FPassword = "mine";
    store.SaveSettings(config);

    char text[64] = {};
    DWORD size = sizeof text;
    const std::string key = TestPrefix() + "Overlay\\" + kSettingsKey;
    // Read straight from HKEY_CURRENT_USER, since a read through the overlay would not tell which
    // hive answered.
    ASSERT_EQ(RegGetValueA(HKEY_CURRENT_USER, key.c_str(), "username", RRF_RT_REG_SZ, nullptr, text,
                           &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(text, "me");
    // The administrator's value must be untouched, down to its closing NUL: five letters and one
    // more byte make 6.
    EXPECT_EQ(machine.QueryValue(kSettingsKey, "username"),
              (RegValue{REG_SZ, std::string("admin\0", 6)}));
    // A fresh config, so that the values checked come from the registry and not from the save. The
    // password has also been through the codec both ways.
    ClientConfig again;
    store.LoadSettings(again);
    EXPECT_EQ(again.FUsername, "me");
    EXPECT_EQ(again.FPassword, "mine");
}

// A standard user turns "Start with Windows" off while the machine's Run value, which the user
// may not remove, starts the program for everyone: no empty value of the user's pretends to
// turn it off, and the user is told who can.
TEST(Win32AutoStart, AMachineEntryAStandardUserMayNotRemoveIsTold) {
    Win32RegistryHive machine(TestPrefix() + "Stays\\");
    Win32RegistryHive user(TestPrefix() + "Stays\\", Win32Root::CurrentUser);
    {
        TRegistry admin(machine);
        ASSERT_TRUE(admin.OpenKey(kRunKey, true));
        admin.WriteString("zorvoClient", "\"C:\\DDNS\\client.exe\"");
    }
    ReadOnlyHive refusing(machine);
    RunKeyAutoStart machineEntries(refusing, "HKEY_LOCAL_MACHINE");
    RunKeyAutoStart userEntries(user, "HKEY_CURRENT_USER", true);
    FallbackAutoStartEntries entries(machineEntries, userEntries,
                                     FallbackAutoStartEntries::UserEntries::AddToMachines);
    // Turning the entry off cannot work here, so the call must throw; the two checks after it make
    // sure that neither hive was changed on the way.
    EXPECT_THROW(AutoStart(entries, "C:\\DDNS\\client.exe").SetAutoStart(false), EAutoStartStays);
    EXPECT_TRUE(machine.QueryValue(kRunKey, "zorvoClient"));
    EXPECT_FALSE(user.QueryValue(kRunKey, "zorvoClient"));
}

TEST(Win32Protection, RoundTripsAndRefusesADamagedBlock) {
    Win32Protection protection;
    // Eight bytes chosen to trip text handling: a quote, a backslash, a space, a line feed and a
    // NUL inside. The length is given because the NUL would otherwise cut the string to six.
    const std::string secret("p\"w\\ \n\0x", 8);
    const auto block = protection.Protect(secret);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->find("p\"w"), std::string::npos);
    EXPECT_EQ(protection.Unprotect(*block), secret);
    std::string damaged = *block;
    // XOR with a nonzero number always changes the byte, whatever it was, so the block is sure to
    // be damaged.
    damaged.back() = static_cast<char>(damaged.back() ^ 0x55);  // the block's signature
    EXPECT_FALSE(protection.Unprotect(damaged).has_value());
    EXPECT_FALSE(protection.Unprotect(block->substr(0, block->size() / 2)).has_value());
}

class Win32RunnerTest : public ::testing::Test {
protected:
    Win32ProcessStarter starter;
    NoPump pump;
    // Built from the two members above it, which therefore must stay declared before it.
    ProcessCommandRunner runner{starter, pump};
    Win32Place place;
    std::string Child(const std::string& args) {
        // Only the program's path is quoted, as its folder may hold spaces. The arguments are
        // added as they stand, so a caller quotes its own where needed.
        return QuoteArgument(place.ExecutableFolder() + "win_test_child.exe") + " " + args;
    }
};

TEST_F(Win32RunnerTest, CmdAndBatchScripts) {
    EXPECT_EQ(runner.RunCommand("cmd.exe /c echo hello"), "hello\r\n");
    const std::string script = place.ExecutableFolder() + "ip check.bat";
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // the script is run.
    std::ofstream(script) << "@echo off\r\necho 1.2.3.4\r\necho ERROR: none 1>&2\r\n";
    EXPECT_EQ(runner.RunCommand("\"" + script + "\""), "1.2.3.4\r\n")
        << "standard error is not collected";
    std::ofstream(script) << "@echo off\r\necho ERROR: bad\r\n";
    EXPECT_EQ(runner.RunCommand("\"" + script + "\""), "ERROR: bad\r\n");
    // RunCommand gives an empty string for a program that cannot start, the same as for one that
    // prints nothing; Run tells the two apart.
    EXPECT_EQ(runner.RunCommand("no-such-program.exe"), "");
}

TEST_F(Win32RunnerTest, LargeOutputAndStandardInput) {
    std::string expected(100 * 1024, '\0');
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<char>('a' + i % 26);
    // 102400 is the 100 * 1024 bytes built above, more than one read of a pipe is likely to bring,
    // so pieces must be joined in order.
    EXPECT_EQ(runner.RunCommand(Child("print 102400")), expected);
    const std::string input = "user=\"a:b\\\"c\"\n" + std::string(100000, 'z');
    // Large text goes both ways at once: a runner that wrote all its input before reading could
    // block with both pipes full. The "<EOF>" shows that the child saw its input end.
    EXPECT_EQ(runner.RunCommand(Child("cat"), input), input + "<EOF>");
    EXPECT_EQ(runner.RunCommand(Child("cat")), "<EOF>");
    EXPECT_EQ(runner.RunCommand(Child("stderr")), "to stdout");
}

TEST_F(Win32RunnerTest, TellsHowTheChildEndedAndNamesAProgramThatCannotStart) {
    const CommandResult failed = runner.Run(Child("fail partial 7"), std::nullopt);
    EXPECT_EQ(failed.end, CommandResult::End::Exited);
    EXPECT_EQ(failed.exitStatus, 7);
    EXPECT_EQ(failed.output, "partial");
    EXPECT_TRUE(runner.Run(Child("fail ok 0"), std::nullopt).Succeeded());

    const CommandResult missing = runner.Run("no-such-program.exe --x", std::nullopt);
    EXPECT_EQ(missing.end, CommandResult::End::NotStarted);
    // Names the program alone, without its argument "--x".
    EXPECT_EQ(StartFailureText(missing.program, missing.failure),
              "Could not start \"no-such-program.exe\": it was not found.");
}

// The bound ends the child and what it started, through the child's job.
TEST_F(Win32RunnerTest, AChildPastTheTimeLimitIsEndedWithWhatItStarted) {
    const std::string pidFile = place.ExecutableFolder() + "hang.pid";
    // A file left by an earlier run would give an old process number, and the test would then
    // watch the wrong process.
    std::remove(pidFile.c_str());
    ProcessCommandRunner limited(starter, pump, std::chrono::milliseconds(1000));
    const CommandResult run = limited.Run(Child("hang " + QuoteArgument(pidFile)), std::nullopt);
    EXPECT_EQ(run.end, CommandResult::End::TimeLimit);
    // What the child wrote before the limit is still handed back.
    EXPECT_EQ(run.output, "started");
    DWORD grandchild = 0;
    // If the file is missing or empty, the number stays 0 and the next line stops the test.
    std::istringstream(ReadFile(pidFile)) >> grandchild;
    ASSERT_NE(grandchild, 0u);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, grandchild);
    if (process) {  // still known to the system: it must have ended
        // Ending a process takes a moment after it is ordered, so up to 5 s are allowed.
        EXPECT_EQ(WaitForSingleObject(process, 5000), WAIT_OBJECT_0);
        CloseHandle(process);
    }
}

TEST_F(Win32RunnerTest, OemOutputComesBackInTheAnsiCodePage) {
    // The expected byte depends on these code pages: "ü" is 81 in hexadecimal in both 437 and 850,
    // and FC in 1252. On a system set up otherwise the test stops here.
    ASSERT_TRUE(GetOEMCP() == 437 || GetOEMCP() == 850) << GetOEMCP();
    ASSERT_EQ(GetACP(), 1252u);
    EXPECT_EQ(runner.RunCommand(Child("oem")), "\xFC");
}

TEST_F(Win32RunnerTest, CurlGetsTheCommandLineAndInputTextByteForByte) {
    // curl.exe beside this program is a stand-in that notes what it was given.
    ClientConfig config;
    config.FUsername = "bob";
    config.FPassword = "p\"w\\ d";
    config.chkOverride = true;
    config.chkCustomIPScript = true;
    // The script is switched on but its text is empty, so the address has to come from the echo
    // below: the command line checked later carries its 1.2.3.4.
    config.edtCustomIpScript = "";
    config.SetPostButton(PostButton::rbDefaultHostname, true);
    config.edtHostname = "home\" -o x";  // the user's own text, quoted as data
    struct : AddressEcho {
        EchoAnswer Get(const std::string&) override { return std::string("1.2.3.4"); }
    } echo;
    Win32RegistryHive hive(TestPrefix() + "Cycle\\");
    AddressCheck check(config, hive, runner, echo, "http://e/c/");
    UpdateCommandBuilder builder("curl.exe", "https://ddns.example/u/");
    struct : TickSource {
        void Start(std::chrono::milliseconds) override {}
        void Stop() override {}
    } ticks;
    IntervalTimer timer(ticks);
    // One idle tick source serves both the interval and the retries, since this test calls the
    // cycle itself and waits for no timer.
    UpdateCycle cycle(config, check, builder, runner, place, timer, {ticks});
    // Without this, an earlier run's file could pass the check although curl was never started.
    std::remove((place.ExecutableFolder() + "curl-args.txt").c_str());
    cycle.UpdateDNS();
    EXPECT_EQ(ReadFile(place.ExecutableFolder() + "curl-args.txt"),
              "curl.exe --silent --digest --config - --data \"hn=home\\\" -o x&IP=1.2.3.4\" "
              "https://ddns.example/u/");
    EXPECT_EQ(ReadFile(place.ExecutableFolder() + "curl-stdin.txt"), "user=\"bob:p\\\"w\\\\ d\"\n");
    EXPECT_FALSE(config.chkOverride);
}

TEST(Win32Http, TheExactRequestOverWinsock) {
    Win32TcpConnector connector;  // starts Winsock for the server below too
    SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    // From here the system queues a connection, so the client may connect before the server thread
    // reaches accept.
    ASSERT_EQ(listen(listener, 1), 0);
    // The port was left at 0 for the system to choose a free one; this call finds out which it
    // took.
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    std::string received;
    std::thread server([&] {
        SOCKET peer = accept(listener, nullptr, nullptr);
        char buffer[1024];
        // One recv may bring only part of the request, so it reads on until the blank line that
        // ends the headers, or until the peer closes or fails.
        while (received.find("\r\n\r\n") == std::string::npos) {
            const int n = recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\n5.6.7.8";
        send(peer, answer.data(), static_cast<int>(answer.size()), 0);
        closesocket(peer);
    });
    PlainWait wait;
    HttpClient client(connector, wait);
    EXPECT_EQ(client.Get("http://127.0.0.1:" + std::to_string(port) + "/c/").body, "5.6.7.8");
    // The server thread writes to "received", so it may be read only after this join.
    server.join();
    closesocket(listener);
    EXPECT_EQ(received, "GET /c/ HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                            "\r\nAccept: text/html, */*\r\nAccept-Encoding: identity\r\n"
                            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n");
    // Nothing is expected to listen on port 1; the refused connection must come back as a failure
    // in the answer, not as an exception.
    EXPECT_EQ(client.Get("http://127.0.0.1:1/c/").failure, EchoAnswer::Failure::NoAnswer)
        << "refused";
}

}  // namespace
}  // namespace ddns::test

namespace ddns::test {
namespace {

// The zone's own servers, found through the resolver Windows reports and asked directly, by the
// same code as on Linux. A test that sets up the zone names a host in DDNS_ZONE_NAME and the
// address both its servers hold in DDNS_ZONE_SHOWS; without them there is nothing to ask.
TEST(LdnsZoneServers, TheZonesOwnServersAreFoundThroughTheSystemsResolver) {
    const char* name = std::getenv("DDNS_ZONE_NAME");
    const char* shows = std::getenv("DDNS_ZONE_SHOWS");
    if (!name || !shows)
        GTEST_SKIP() << "run by tests/windows/dns_verify_test.sh in a network of its own";
    LdnsZoneServers zone(Win32SystemResolver);
    PlainWait wait;
    const ZoneServers::Look look = zone.Ask(name, false, wait);
    ASSERT_TRUE(look.zoneFound);
    ASSERT_EQ(look.a.servers.size(), 2u);
    EXPECT_TRUE(look.a.servers[0].primary);
    EXPECT_FALSE(look.a.servers[1].primary);
    EXPECT_EQ(Judge(look.a, shows, std::chrono::hours(1)).state, DnsState::InDns);
    const DnsVerdict drift = Judge(look.a, "198.51.100.1", std::chrono::hours(1));
    EXPECT_EQ(drift.state, DnsState::Drift);
    EXPECT_EQ(drift.shows, shows);
}

// The machine's IPv6 addresses through GetAdaptersAddresses. A test that sets up the network
// names the address to choose in DDNS_EXPECT_IPV6; without it there is nothing to expect.
TEST(Win32InterfaceAddresses, TheChosenAddressIsTheOneTheNetworkWasGiven) {
    const char* expected = std::getenv("DDNS_EXPECT_IPV6");
    if (!expected)
        GTEST_SKIP() << "run by tests/windows/dual_stack_test.sh in a network of its own";
    Win32InterfaceAddresses interfaces;
    const auto found = interfaces.Ipv6Addresses();
    // Prints every address with its flags, so that a wrong choice can be explained from the test's
    // output.
    for (const InterfaceAddress& a : found) {
        std::cout << Ipv6Text(a.bytes) << (a.temporary ? " temporary" : "")
                  << (a.deprecated ? " deprecated" : "") << (a.tentative ? " tentative" : "")
                  << (a.duplicate ? " duplicate" : "") << " preferred " << a.preferredSeconds
                  << "\n";
    }
    // When no address suits, the choice is empty and reads as "none", so a network can also be set
    // up to expect that word.
    EXPECT_EQ(ChooseIpv6Address(found).value_or("none"), expected);
}

}  // namespace
}  // namespace ddns::test
