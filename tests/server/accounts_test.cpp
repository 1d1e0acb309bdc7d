/*
 * Exercises the account table in memory, its text form, and the file that a running service reads
 * it from. The first tests build accounts from plain passwords, put them in a table, print it with
 * Text() and parse that again, so what they check is what would survive on disk. The later ones
 * change the file through one object and look through another opened on the same path, so a change
 * can reach the reader only by way of the file. Several waits there are real time, because the
 * file is read aside from the calls that ask for accounts.
 */
#include "lib/accounts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "lib/account_store.h"
#include "lib/digest.h"

namespace ddns::server {
namespace {

namespace fs = std::filesystem;

// The process id in the folder's name keeps test processes that run side by side apart; removing
// the folder after each test lets the next begin without an accounts file.
class AccountsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("accounts-test-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        path_ = (dir_ / "accounts").string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Goes round the table's own checks, so a test can store text the table would refuse. The
    // temporary stream closes at the end of the statement, so the content is written out before
    // this returns.
    void Write(const std::string& text) { std::ofstream(path_, std::ios::trunc) << text; }

    fs::path dir_;
    std::string path_;
};

TEST_F(AccountsTest, AnAccountKeepsVerifiersOnlyAndEachLogsIn) {
    const Account a = MakeAccount("demo", "ddns", "s3cret pass", {"Home.Example", "alt.example"});
    EXPECT_EQ(a.ha1Md5, DigestHa1(DigestAlgorithm::Md5, "demo", "ddns", "s3cret pass"));
    EXPECT_EQ(a.ha1Sha256, DigestHa1(DigestAlgorithm::Sha256, "demo", "ddns", "s3cret pass"));
    EXPECT_THAT(a.basicVerifier, ::testing::StartsWith("$argon2id$"));
    EXPECT_EQ(a.Line().find("s3cret"), std::string::npos);
    EXPECT_THAT(a.hosts, ::testing::ElementsAre("home.example", "alt.example"));
    EXPECT_TRUE(VerifyBasicPassword(a, "s3cret pass"));
    EXPECT_FALSE(VerifyBasicPassword(a, "s3cret pas"));
    // The same password gives a different verifier each time, so a login must be checked with
    // VerifyBasicPassword, never by comparing verifiers.
    EXPECT_NE(MakeAccount("demo", "ddns", "s3cret pass", {"h.example"}).basicVerifier,
              a.basicVerifier)
        << "salted";
}

TEST_F(AccountsTest, TheFileRoundTripsAndABadLineIsNamed) {
    AccountTable table;
    table.Set(MakeAccount("demo", "ddns", "p", {"home.example"}));
    table.Set(MakeAccount("bob", "ddns", "q", {"bob.example", "bob2.example"}));
    const AccountTable again = AccountTable::Parse(table.Text(), "f");
    ASSERT_NE(again.Find("bob"), nullptr);
    // Comparing whole lines also covers the salted verifier, which parsing must carry over
    // unchanged since it cannot be computed again.
    EXPECT_EQ(again.Find("bob")->Line(), table.Find("bob")->Line());
    EXPECT_EQ(again.OwnerOf("bob2.example")->name, "bob");
    EXPECT_THROW(table.Set(MakeAccount("eve", "ddns", "r", {"home.example"})), std::runtime_error);

    const std::string good = table.Find("demo")->Line();
    const std::string md5 = table.Find("demo")->ha1Md5;
    // Spoils one part of a good line, so that only the fault under test can cause the error. The
    // part must occur in the line: otherwise find gives npos and replace throws.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string line = good;
        line.replace(line.find(from), from.size(), to);
        return line;
    };
    const std::pair<std::string, const char*> cases[] = {
        {"demo:ddns", "f:2: expected name:realm"},
        {with(md5, "XYZ"), "f:2: the HA1 digests"},
        {with("$argon2id$", "$2y$"), "f:2: the Basic login verifier"},
        {with("home.example", "home"), "f:2: 'home' is not a fully qualified"},
        {with("home.example", ""), "f:2: '' is not a fully qualified"},
        {good + "\n" + good, "f:3: account 'demo' appears twice"},
        {good + "\n" + table.Find("bob")->Line().replace(0, 3, "ann") + ",home.example",
         "f:3: host 'home.example' belongs to account 'demo'"},
    };
    for (const auto& [text, message] : cases) {
        try {
            AccountTable::Parse("# comment\n" + text + "\n", "f");
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), ::testing::StartsWith(message)) << text;
        }
    }

    table.Set(MakeAccount("demo", "ddns", "p", {"new.example"}));
    EXPECT_EQ(table.OwnerOf("home.example"), nullptr) << "freed by the new host list";
    EXPECT_EQ(table.OwnerOf("new.example")->name, "demo");
    table.Remove("bob");
    EXPECT_EQ(table.OwnerOf("bob2.example"), nullptr) << "freed with its account";
    // The check is that this does not throw: eve was refused home.example above while demo had it,
    // and bob2.example went free with bob.
    table.Set(MakeAccount("eve", "ddns", "r", {"home.example", "bob2.example"}));
}

TEST_F(AccountsTest, HostsOutsideTheZonesAreLeftOutAndNamedTheRestServes) {
    AccountTable table;
    table.Set(MakeAccount("demo", "ddns", "p", {"old.example", "home.dyn.example"}));
    table.Set(MakeAccount("gone", "ddns", "q", {"gone.example"}));
    table.Set(MakeAccount("bob", "ddns", "r", {"bob.dyn.example"}));
    std::vector<std::string> leftOut;
    // The line numbers expected below count lines of Text(), so they move if it writes its
    // accounts in another order or puts more lines before them. An account that loses its last
    // host is reported twice, first for the host and then for itself.
    const AccountTable kept = AccountTable::Parse(table.Text(), "f", {"dyn.example"}, &leftOut);
    ASSERT_NE(kept.Find("demo"), nullptr);
    EXPECT_THAT(kept.Find("demo")->hosts, ::testing::ElementsAre("home.dyn.example"));
    EXPECT_EQ(kept.Find("gone"), nullptr);
    EXPECT_NE(kept.Find("bob"), nullptr);
    EXPECT_THAT(leftOut,
                ::testing::ElementsAre("f:3: host 'old.example' is in none of the zones; left out",
                                       "f:4: host 'gone.example' is in none of the zones; left out",
                                       "f:4: account 'gone' has no host in the zones; left out"));
}

TEST_F(AccountsTest, ATokenServesItsHostWhileItsAccountOwnsIt) {
    AccountTable table;
    table.Set(MakeAccount("demo", "ddns", "p", {"home.example", "alt.example"}));
    table.Set(MakeAccount("bob", "ddns", "q", {"bob.example"}));
    // The plain text is handed out here beside the token and cannot be had from the table later,
    // so the test keeps it for the login checks.
    auto [text, token] = MakeHostToken(*table.Find("demo"), "Home.Example");
    EXPECT_EQ(text.size(), 32u);
    EXPECT_THROW(table.SetToken(MakeHostToken(*table.Find("demo"), "bob.example").second),
                 std::runtime_error)
        << "another account's host";
    table.SetToken(std::move(token));

    const AccountTable again = AccountTable::Parse(table.Text(), "f");
    // A token is looked up as a login of its own: the host is its user name, also within the
    // digest, and its sole host, though demo owns two.
    const Account* login = again.FindToken("home.example");
    ASSERT_NE(login, nullptr);
    EXPECT_THAT(login->hosts, ::testing::ElementsAre("home.example"));
    EXPECT_TRUE(VerifyBasicPassword(*login, text));
    EXPECT_EQ(login->ha1Sha256, DigestHa1(DigestAlgorithm::Sha256, "home.example", "ddns", text));
    EXPECT_EQ(again.Text().find(text), std::string::npos) << "only verifiers are kept";
    EXPECT_EQ(again.Find("home.example"), nullptr) << "a token is no account";

    table.Set(MakeAccount("demo", "ddns", "p", {"alt.example"}));
    EXPECT_EQ(table.FindToken("home.example"), nullptr) << "the account no longer owns the host";
    // No token is set again here, so the table must keep one whose host its account has lost and
    // judge ownership at lookup. Removing the account, below, does drop it.
    table.Set(MakeAccount("demo", "ddns", "p", {"home.example"}));
    EXPECT_NE(table.FindToken("home.example"), nullptr);
    table.Remove("demo");
    EXPECT_EQ(table.Text().find("token "), std::string::npos) << "gone with its account";
    EXPECT_THROW(AccountTable::Parse("token home:demo:ddns:x:y:z\n", "f"), std::runtime_error);
}

TEST_F(AccountsTest, TheRunningServiceSeesAChangedFileAndKeepsTheLastGoodOne) {
    AccountsFile::Update(
        path_, [](AccountTable& t) { t.Set(MakeAccount("demo", "ddns", "p", {"home.example"})); });
    struct stat info {};
    ASSERT_EQ(stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "not for every user's eyes";
    AccountsFile file(path_);
    EXPECT_NE(file.Current()->Find("demo"), nullptr);
    // Held across the update, to show that a new reading makes a new table instead of changing the
    // one a caller still uses.
    const auto before = file.Current();
    AccountsFile::Update(
        path_, [](AccountTable& t) { t.Set(MakeAccount("bob", "ddns", "q", {"bob.example"})); });
    // Read aside: the table read before serves until the new one is there.
    const auto seen = [&](const char* name) {
        // Up to 500 looks 10 ms apart, about five seconds, before the change counts as missed.
        for (int wait = 0; wait < 500; ++wait) {
            if (file.Current()->Find(name))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    EXPECT_TRUE(seen("bob"));
    EXPECT_NE(file.Current()->Find("demo"), nullptr);
    EXPECT_EQ(before->Find("bob"), nullptr) << "a table once given never changes";
    Write("broken\n");
    file.Current();
    // Gives the broken text time to be read; without the pause the check could pass merely because
    // the old table was still being served.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_NE(file.Current()->Find("bob"), nullptr) << "the last good table stays";
    EXPECT_FALSE(fs::exists(path_ + ".new"));
    // Opening a missing file is no error by itself; asking for its table is, as there is no
    // earlier one to fall back on.
    AccountsFile missing((dir_ / "none").string());
    EXPECT_THROW(missing.Current(), std::runtime_error);
}

// A file large enough that its reading outlasts the request that noticed the change: an
// account set a moment ago is waited for, never refused as unknown by the table read before.
TEST_F(AccountsTest, AnAccountSetAMomentAgoIsNeverRefusedByTheTableReadBefore) {
    const std::string seed = MakeAccount("seed", "ddns", "p", {"seed.example"}).Line();
    // Takes the seed's line from the colon after its name up to the one before its hosts, so "u7"
    // becomes "u7", this part, then ":u7.example". Reusing it spares 20000 slow password hashes;
    // the copied digests do not fit the new names, but these accounts are only looked up.
    const std::string verifiers = seed.substr(4, seed.rfind(':') - 4);  // between name and hosts
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        const std::string name = "u" + std::to_string(i);
        text += name + verifiers + ":" + name + ".example\n";
    }
    Write(text);
    const auto service = OpenAccountsFile(path_, {});
    ASSERT_NE(service->LoginOf("u19999"), nullptr);
    for (const std::string name : {"fresh1", "fresh2", "fresh3"}) {
        const auto start = std::chrono::steady_clock::now();
        OpenAccountsFile(path_, {})->Set(MakeAccount(name, "ddns", "p", {name + ".example"}));
        const auto set = std::chrono::steady_clock::now() - start;
        // Asked once, with no retry: LoginOf itself has to wait for the new table.
        EXPECT_NE(service->LoginOf(name), nullptr)
            << name << ", set in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(set).count() << " ms";
    }
    // A name that is in no table must still get an answer, not an endless wait.
    EXPECT_EQ(service->LoginOf("nobody"), nullptr);

    // Read as it changes, not when a request comes: once the reading has had its time, the
    // first request after a change finds the new table.
    AccountsFile::Update(path_, [](AccountTable& t) {
        t.Set(MakeAccount("later", "ddns", "p", {"later.example"}));
    });
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_NE(service->Find("later"), std::nullopt);
}

TEST_F(AccountsTest, AnImportIntoTheFileAddsOrReplacesAllOrNone) {
    OpenAccountsFile(path_, {})->Set(MakeAccount("demo", "ddns", "p", {"home.example"}));
    AccountTable from;
    from.Set(MakeAccount("demo", "ddns", "q", {"home.example", "alt.example"}));
    from.Set(MakeAccount("bob", "ddns", "r", {"bob.example"}));
    // The token is for a host that demo gains in this same import, so it is valid only together
    // with the new host list.
    auto [text, token] = MakeHostToken(*from.Find("demo"), "alt.example");
    from.SetToken(std::move(token));
    OpenAccountsFile(path_, {})->Import(from);
    const auto store = OpenAccountsFile(path_, {});
    EXPECT_TRUE(VerifyBasicPassword(*store->Find("demo"), "q")) << "replaced";
    EXPECT_NE(store->LoginOf("bob"), nullptr);
    ASSERT_NE(store->LoginOf("alt.example"), nullptr);
    EXPECT_TRUE(VerifyBasicPassword(*store->LoginOf("alt.example"), text));

    AccountTable clash;
    clash.Set(MakeAccount("eve", "ddns", "s", {"eve.example"}));
    // Eve's account alone would be accepted; bob.example already belongs to bob in the file, and
    // that one clash must keep both out.
    clash.Set(MakeAccount("mallory", "ddns", "t", {"bob.example"}));
    EXPECT_THROW(OpenAccountsFile(path_, {})->Import(clash), std::runtime_error);
    EXPECT_FALSE(OpenAccountsFile(path_, {})->Find("eve")) << "all or none";
}

}  // namespace
}  // namespace ddns::server
