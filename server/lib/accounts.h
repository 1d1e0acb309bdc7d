// The accounts and host tokens, and the file that keeps them.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <unordered_map>
#include <utility>
#include <vector>
#include "lib/file_watch.h"

namespace ddns::server {

// One account of the accounts file. No password is kept: digest login checks HA1 (MD5 and
// SHA-256, both bound to the realm), Basic login a slow salted hash (Argon2id).
struct Account {
    std::string name;
    std::string realm;
    std::string ha1Md5;
    std::string ha1Sha256;
    std::string basicVerifier;
    std::vector<std::string> hosts;  // canonical; the first is the default host, for "hn=-"

    bool Owns(const std::string& canonicalHost) const;
    // The file's line: name:realm:md5:sha256:verifier:host,host...
    std::string Line() const;
};

// A per-host token, for routers and scripts: it logs in with its host name as the user name and
// changes that host alone, while its account owns it.
struct HostToken {
    std::string account;  // whose host it is
    Account login;        // named by the host, holding the token's verifiers, owning the host only

    // The file's line: "token host:account:realm:md5:sha256:verifier". Account names hold no
    // blank, so it cannot be read as an account.
    std::string Line() const;
};

// Builds an account from its password, which goes no further than this call.
Account MakeAccount(const std::string& name, const std::string& realm, const std::string& password,
                    const std::vector<std::string>& hosts);

bool VerifyBasicPassword(const Account& account, const std::string& password);

// A new token for `host` of `account`: the token's text, shown once, and what is kept of it.
std::pair<std::string, HostToken> MakeHostToken(const Account& account, const std::string& host);

// What the name, a host list and a password must satisfy; the reason when they do not.
std::optional<std::string> AccountNameProblem(const std::string& name);
std::optional<std::string> HostListProblem(const std::vector<std::string>& hosts);

// The accounts, as parsed from the file's text.
class AccountTable {
public:
    // Throws std::runtime_error naming the line that is wrong. With `zones`, a host in none of
    // them is left out, and an account left without hosts too; `leftOut` says which, by line.
    static AccountTable Parse(const std::string& text, const std::string& source,
                              const std::vector<std::string>& zones = {},
                              std::vector<std::string>* leftOut = nullptr);

    const Account* Find(const std::string& name) const;
    // The login of the token named by `host`, while its account still owns the host.
    const Account* FindToken(const std::string& host) const;
    // The account that owns a host, if any.
    const Account* OwnerOf(const std::string& canonicalHost) const;
    void Set(Account account);             // adds or replaces
    bool Remove(const std::string& name);  // with the account's tokens
    // Adds or replaces; throws std::runtime_error when the account does not own the host.
    void SetToken(HostToken token);
    bool RemoveToken(const std::string& host);
    std::string Text() const;
    std::size_t Size() const { return accounts_.size(); }
    const std::map<std::string, Account>& Accounts() const { return accounts_; }
    const std::map<std::string, HostToken>& Tokens() const { return tokens_; }  // by host

private:
    std::map<std::string, Account> accounts_;
    std::map<std::string, HostToken> tokens_;              // by host
    std::unordered_map<std::string, std::string> owners_;  // host -> account name
};

// Who logs in as a user name: the account of that name, else the login of the token of that
// host while its account owns the host; null when neither.
using AccountLookup = std::function<std::shared_ptr<const Account>(const std::string& user)>;

// The lookup in whatever table `tables` gives at the moment of each call.
AccountLookup LookupIn(std::function<std::shared_ptr<const AccountTable>()> tables);

// The accounts file, read again when it changed on disk, so `account set` needs no restart:
// watched (inotify), it is read as it changes, on the watch's thread, and a request finds the
// new table ready; a request that finds a change not begun yet starts the reading itself.
class AccountsFile {
public:
    // Hosts outside `zones` are left out of the table, each said once on standard error.
    explicit AccountsFile(std::string path, std::vector<std::string> zones = {});

    // Throws std::runtime_error when the file cannot be read or parsed the first time; later,
    // a changed file is read aside and taken once read, and a file that turns bad keeps the
    // last good table and says so on standard error.
    std::shared_ptr<const AccountTable> Current();
    ~AccountsFile();
    // The table once the file's reading that is under way, if any, has ended; nullptr when it
    // has not within `wait`. For a name the table lacks, which may be new in the file.
    std::shared_ptr<const AccountTable> Settled(std::chrono::milliseconds wait);

    // Reads the table, lets `change` alter it, and replaces the file atomically, mode 0640.
    static void Update(const std::string& path, const std::function<void(AccountTable&)>& change);

private:
    struct Stamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        long long modifiedNs = 0;
        bool operator==(const Stamp&) const = default;
    };

    // The file's identity and last change; false when it cannot be seen.
    static bool StampOf(const std::string& path, Stamp& stamp);
    // Reads the file as it was at `stamp` and takes it, or says why not.
    std::string Load(const Stamp& stamp);
    // With the lock held and no reading under way: reads the file on `reader_` when it changed
    // since the table was read. Answers whether it does.
    bool ReadIfChanged();
    // The watch told of a change: read on its thread, after any reading under way.
    void Changed();

    const std::string path_;
    const std::vector<std::string> zones_;
    std::mutex mutex_;
    std::shared_ptr<const AccountTable> table_;
    Stamp stamp_;
    bool reading_ = false;  // a changed file is being read; meanwhile the last table serves
    std::chrono::steady_clock::time_point readingSince_;
    std::condition_variable read_;
    std::jthread reader_;               // after what it reads into, so it ends first
    std::unique_ptr<FileWatch> watch_;  // made once the file was read; ends first
};

}  // namespace ddns::server
