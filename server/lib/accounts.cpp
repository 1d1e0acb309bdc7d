// The accounts and host tokens, and the file that keeps them.
#include "lib/accounts.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "lib/digest.h"
#include "lib/host_name.h"

namespace ddns::server {
namespace {

// OWASP's Argon2id minimum: slow for a guesser, still cheap enough per router update.
constexpr unsigned long long kBasicOpsLimit = 2;
// The limit is in bytes, 19,922,944 here. It shapes new verifiers only: the Argon2id string
// carries the limits it was made with, so older ones still verify after a change.
constexpr std::size_t kBasicMemLimit = 19 * 1024 * 1024;
constexpr std::size_t kMaxFileBytes = 64 * 1024 * 1024;
// How long the request that finds the file changed waits for it to be read.
constexpr auto kReadWait = std::chrono::milliseconds(50);

// The length must match exactly and upper-case digits are refused, so a digest has one spelling in
// the file.
bool IsHex(const std::string& text, std::size_t length) {
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Empty parts are kept: "a::b" gives "a", "" and "b", and an empty text gives one empty part.
// Callers can therefore count fields, six of them meaning exactly five separators.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find(separator, start);
        // Without another separator `end` is npos, so the count is huge and substr cuts it to the
        // rest of the text.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// sodium_init may be called again at will: it returns 1 when the library is already set up, so
// only a negative value is a failure.
void EnsureSodium() {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
}

}  // namespace

// The comparison is exact, so the caller must pass the name in the canonical form that the stored
// hosts have.
bool Account::Owns(const std::string& canonicalHost) const {
    return std::find(hosts.begin(), hosts.end(), canonicalHost) != hosts.end();
}

// The verifier has commas of its own (as in "m=19456,t=2,p=1") but no colon. Parse therefore
// splits at the colons first and only the last field at commas.
std::string Account::Line() const {
    std::string line =
        name + ":" + realm + ":" + ha1Md5 + ":" + ha1Sha256 + ":" + basicVerifier + ":";
    for (std::size_t i = 0; i < hosts.size(); ++i)
        line += (i ? "," : "") + hosts[i];
    return line;
}

std::string HostToken::Line() const {
    return "token " + login.name + ":" + account + ":" + login.realm + ":" + login.ha1Md5 + ":" +
           login.ha1Sha256 + ":" + login.basicVerifier;
}

// The 24 random bytes become 32 URL-safe characters (24 / 3 * 4), plus the ending NUL that the
// buffer length counts. The digests are made with the canonical host as user name and the
// account's realm. Whether the account owns the host is checked in SetToken, not here.
std::pair<std::string, HostToken> MakeHostToken(const Account& account, const std::string& host) {
    EnsureSodium();
    unsigned char secret[24];
    randombytes_buf(secret, sizeof secret);
    char text[sodium_base64_ENCODED_LEN(sizeof secret, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, secret, sizeof secret,
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    const std::string canonical = CanonicalHostName(host);
    return {text,
            HostToken{account.name, MakeAccount(canonical, account.realm, text, {canonical})}};
}

std::optional<std::string> AccountNameProblem(const std::string& name) {
    if (name.empty() || name.size() > 64)
        return "an account name has 1 to 64 characters";
    // The cast to unsigned matters: with a signed char, the bytes of a UTF-8 letter would be
    // negative and fall under the blank test. The length above counts bytes as well. A colon is
    // refused because it separates the fields of the line.
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= ' ' || c == ':' || c == '"' || c == '\\' || c == 0x7F)
            return "an account name has no blank, control character, colon, quote or backslash";
    }
    return std::nullopt;
}

std::optional<std::string> HostListProblem(const std::vector<std::string>& hosts) {
    if (hosts.empty())
        return "an account needs one host name at least";
    for (const std::string& host : hosts) {
        if (!IsFullyQualifiedHostName(host))
            return "'" + host + "' is not a fully qualified host name";
    }
    return std::nullopt;
}

// Name and realm are hashed into both HA1 values, so changing either needs the password again.
// Name and hosts are taken as given; AccountNameProblem and HostListProblem are the checks for
// them.
Account MakeAccount(const std::string& name, const std::string& realm, const std::string& password,
                    const std::vector<std::string>& hosts) {
    EnsureSodium();
    Account account;
    account.name = name;
    account.realm = realm;
    account.ha1Md5 = DigestHa1(DigestAlgorithm::Md5, name, realm, password);
    account.ha1Sha256 = DigestHa1(DigestAlgorithm::Sha256, name, realm, password);
    char verifier[crypto_pwhash_STRBYTES];
    // Each call draws a new salt, so the same password gives a different verifier every time, and
    // verifiers cannot be compared as text.
    if (crypto_pwhash_str_alg(verifier, password.data(), password.size(), kBasicOpsLimit,
                              kBasicMemLimit, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::runtime_error("not enough memory for the password hash");
    }
    account.basicVerifier = verifier;
    for (const std::string& host : hosts)
        account.hosts.push_back(CanonicalHostName(host));
    return account;
}

bool VerifyBasicPassword(const Account& account, const std::string& password) {
    EnsureSodium();
    return crypto_pwhash_str_verify(account.basicVerifier.c_str(), password.data(),
                                    password.size()) == 0;
}

// The first wrong line throws and drops the whole table, so a caller gets a complete table or
// none. Hosts outside the zones are no error; they are only reported.
AccountTable AccountTable::Parse(const std::string& text, const std::string& source,
                                 const std::vector<std::string>& zones,
                                 std::vector<std::string>* leftOut) {
    AccountTable table;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        // getline leaves the carriage return of a CRLF line ending, which would otherwise become
        // part of the last field.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        auto fail = [&](const std::string& why) {
            throw std::runtime_error(source + ":" + std::to_string(number) + ": " + why);
        };
        auto checkVerifiers = [&](const Account& a) {
            if (!IsHex(a.ha1Md5, 32) || !IsHex(a.ha1Sha256, 64))
                fail("the HA1 digests are not 32 and 64 lower-case hex digits");
            if (!a.basicVerifier.starts_with("$argon2id$"))
                fail("the Basic login verifier is not an Argon2id hash");
        };
        constexpr std::string_view kToken = "token ";
        if (line.starts_with(kToken)) {
            const auto fields = Split(line.substr(kToken.size()), ':');
            if (fields.size() != 6)
                fail("expected token host:account:realm:md5-ha1:sha256-ha1:verifier");
            HostToken token{fields[1],
                            {fields[0], fields[2], fields[3], fields[4], fields[5], {fields[0]}}};
            // An account's hosts are made canonical when read, but a token's host must be
            // canonical already, because it is used as the map key and the login name just as it
            // stands.
            if (!IsFullyQualifiedHostName(fields[0]) || CanonicalHostName(fields[0]) != fields[0])
                fail("'" + fields[0] + "' is not a host name in lower case");
            checkVerifiers(token.login);
            // Whether the account exists or owns the host is not asked here, so token lines may
            // stand before their account's line. FindToken asks at each lookup.
            if (!table.tokens_.emplace(fields[0], std::move(token)).second)
                fail("a second token for '" + fields[0] + "'");
            continue;
        }
        const auto fields = Split(line, ':');
        if (fields.size() != 6)
            fail("expected name:realm:md5-ha1:sha256-ha1:verifier:hosts");
        Account account{fields[0], fields[1], fields[2], fields[3], fields[4], {}};
        if (auto problem = AccountNameProblem(account.name))
            fail(*problem);
        checkVerifiers(account);
        for (const std::string& host : Split(fields[5], ','))
            account.hosts.push_back(CanonicalHostName(host));
        // Checked before the zones are applied, so a malformed host fails the file even if it
        // would have been left out.
        if (auto problem = HostListProblem(account.hosts))
            fail(*problem);
        if (table.accounts_.contains(account.name))
            fail("account '" + account.name + "' appears twice");
        // Empty `zones` means no filter. Update relies on that: it parses without zones, so
        // rewriting the file keeps the accounts and hosts that a service leaves out.
        if (!zones.empty()) {
            const std::string where = source + ":" + std::to_string(number) + ": ";
            std::erase_if(account.hosts, [&](const std::string& host) {
                const bool outside = ZoneOf(zones, host).empty();
                if (outside && leftOut)
                    leftOut->push_back(where + "host '" + host +
                                       "' is in none of the zones; left out");
                return outside;
            });
            if (account.hosts.empty()) {
                if (leftOut)
                    leftOut->push_back(where + "account '" + account.name +
                                       "' has no host in the zones; left out");
                continue;
            }
        }
        // This also catches a host listed twice on one line, since its first mention already owns
        // it. Hosts left out above take no part.
        for (const std::string& host : account.hosts) {
            if (const auto [at, added] = table.owners_.emplace(host, account.name); !added)
                fail("host '" + host + "' belongs to account '" + at->second + "' already");
        }
        table.accounts_.emplace(account.name, std::move(account));
    }
    return table;
}

// The pointer leads into the map and holds only while the table lives and the account is not
// removed from it.
const Account* AccountTable::Find(const std::string& name) const {
    auto it = accounts_.find(name);
    return it == accounts_.end() ? nullptr : &it->second;
}

// Ownership is checked at lookup because Set leaves tokens alone. If an account gives up a host,
// the host's token stays in the table but logs nobody in, and it works again once the account has
// the host back.
const Account* AccountTable::FindToken(const std::string& host) const {
    const auto token = tokens_.find(host);
    if (token == tokens_.end())
        return nullptr;
    const Account* owner = Find(token->second.account);
    return owner && owner->Owns(host) ? &token->second.login : nullptr;
}

void AccountTable::SetToken(HostToken token) {
    const Account* owner = Find(token.account);
    // A copy, since the token that holds the name is moved away in the call that also needs the
    // name as key.
    const std::string host = token.login.name;
    if (!owner || !owner->Owns(host))
        throw std::runtime_error("'" + host + "' is not a host of account '" + token.account + "'");
    tokens_.insert_or_assign(host, std::move(token));
}

bool AccountTable::RemoveToken(const std::string& host) {
    return tokens_.erase(host) > 0;
}

const Account* AccountTable::OwnerOf(const std::string& canonicalHost) const {
    const auto owner = owners_.find(canonicalHost);
    return owner == owners_.end() ? nullptr : Find(owner->second);
}

// Every host is checked before anything is altered, so a refusal leaves the table as it was.
void AccountTable::Set(Account account) {
    for (const std::string& host : account.hosts) {
        const Account* owner = OwnerOf(host);
        if (owner && owner->name != account.name)
            throw std::runtime_error("host '" + host + "' belongs to account '" + owner->name +
                                     "'");
    }
    // The old hosts are released first, so that dropped ones become free. Replacing hosts h1,h2 by
    // h2,h3 erases h1 and h2 from the index, then enters h2 and h3.
    if (const Account* before = Find(account.name)) {
        for (const std::string& host : before->hosts)
            owners_.erase(host);
    }
    for (const std::string& host : account.hosts)
        owners_[host] = account.name;
    accounts_[account.name] = std::move(account);
}

bool AccountTable::Remove(const std::string& name) {
    // Tokens go first and even when no account has that name; the answer tells of the account
    // only.
    std::erase_if(tokens_, [&](const auto& item) { return item.second.account == name; });
    const auto account = accounts_.find(name);
    if (account == accounts_.end())
        return false;
    for (const std::string& host : account->second.hosts)
        owners_.erase(host);
    accounts_.erase(account);
    return true;
}

// Both maps are sorted, so the same table gives the same text. Comment lines other than this
// header do not survive an Update, because Parse skips them.
std::string AccountTable::Text() const {
    std::string text =
        "# name:realm:md5-ha1:sha256-ha1:argon2id-verifier:default-host,more-hosts\n";
    for (const auto& [name, account] : accounts_)
        text += account.Line() + "\n";
    for (const auto& [host, token] : tokens_)
        text += token.Line() + "\n";
    return text;
}

AccountLookup LookupIn(std::function<std::shared_ptr<const AccountTable>()> tables) {
    return [tables = std::move(tables)](const std::string& user) -> std::shared_ptr<const Account> {
        // Held for the whole call, so a table swapped in meanwhile cannot free the accounts
        // pointed to. `tables` must not give null.
        std::shared_ptr<const AccountTable> table = tables();
        const Account* login = table->Find(user);
        if (!login)
            login = table->FindToken(user);
        // Shares the table's life: no copy.
        return login ? std::shared_ptr<const Account>(std::move(table), login) : nullptr;
    };
}

AccountsFile::AccountsFile(std::string path, std::vector<std::string> zones)
    : path_(std::move(path)), zones_(std::move(zones)) {}

namespace {

// The descriptor stays the caller's to close. The size is checked after each chunk, so a file that
// grows while being read is stopped too.
std::string ReadAll(int fd, const std::string& path) {
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0)
            throw std::runtime_error("cannot read " + path);
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > kMaxFileBytes)
            throw std::runtime_error(path + " is larger than 64 MiB");
    }
    return text;
}

}  // namespace

// Update replaces the file by a rename, so the inode normally differs even when size and time
// happen to agree.
bool AccountsFile::StampOf(const std::string& path, Stamp& stamp) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return false;
    stamp = {info.st_dev, info.st_ino, info.st_size,
             info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec};
    return true;
}

AccountsFile::~AccountsFile() {
    watch_.reset();  // before anything it reads into
}

// A changed file is read aside, on a thread of its own, while every caller goes on with the
// table read before: a large file never holds a request up. Only the first reading is waited for.
std::shared_ptr<const AccountTable> AccountsFile::Current() {
    Stamp stamp;
    {
        std::unique_lock lock(mutex_);
        if (table_) {
            // A change the watch has not begun to read yet is read here. Either way, callers wait
            // during the reading's first moment: a small file is read by then, and a command's
            // change counts from the very next request.
            if (!reading_)
                ReadIfChanged();
            // The limit counts from the start of the reading, not from this call: 30 ms into it a
            // caller waits at most 20 ms more, and after 50 ms not at all.
            if (reading_)
                read_.wait_until(lock, readingSince_ + kReadWait, [this] { return !reading_; });
            return table_;
        }
        // The stamp is taken before the reading. A write during it then leaves a stamp that
        // differs, and the file is read again.
        if (!StampOf(path_, stamp))
            throw std::runtime_error("cannot read " + path_);
        reading_ = true;
        readingSince_ = std::chrono::steady_clock::now();
    }
    // The first reading runs on the caller's thread, outside the lock, since Load takes the lock
    // itself. If it fails there is still no table, and the next call tries afresh.
    const std::string problem = Load(stamp);
    std::lock_guard lock(mutex_);
    if (!table_)
        throw std::runtime_error(problem);
    if (!watch_)
        watch_ = std::make_unique<FileWatch>(path_, [this] { Changed(); });
    return table_;
}

bool AccountsFile::ReadIfChanged() {
    Stamp stamp;
    // A file that cannot be seen counts as unchanged, so the last table goes on serving.
    if (!StampOf(path_, stamp) || stamp == stamp_)
        return false;
    reading_ = true;
    readingSince_ = std::chrono::steady_clock::now();
    // Joining under the lock cannot deadlock only because no reading is under way: the old thread
    // needs the lock no more.
    if (reader_.joinable())
        reader_.join();  // done: it cleared `reading_`
    reader_ = std::jthread([this, stamp] { Load(stamp); });
    return true;
}

void AccountsFile::Changed() {
    std::unique_lock lock(mutex_);
    read_.wait(lock, [this] { return !reading_; });
    Stamp stamp;
    // The reading just waited for may have taken this change already.
    if (!StampOf(path_, stamp) || stamp == stamp_)
        return;
    reading_ = true;
    readingSince_ = std::chrono::steady_clock::now();
    lock.unlock();
    Load(stamp);
}

std::shared_ptr<const AccountTable> AccountsFile::Settled(std::chrono::milliseconds wait) {
    // One deadline for all rounds, so a file that keeps changing cannot stretch the wait. A round
    // ends with the table if the file is unchanged, or else starts a reading and waits for it.
    const auto until = std::chrono::steady_clock::now() + wait;
    std::unique_lock lock(mutex_);
    // The watch may not have begun the reading of a change made a moment ago: begun here then.
    while (read_.wait_until(lock, until, [this] { return !reading_; })) {
        if (!ReadIfChanged())
            return table_;
    }
    return nullptr;
}

// Reading and parsing run without the lock; only the handover below takes it.
std::string AccountsFile::Load(const Stamp& stamp) {
    std::shared_ptr<const AccountTable> read;
    std::vector<std::string> leftOut;
    std::string problem;
    try {
        const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            throw std::runtime_error("cannot open " + path_);
        std::string text;
        try {
            text = ReadAll(fd, path_);
        } catch (...) {
            close(fd);
            throw;
        }
        close(fd);
        read = std::make_shared<const AccountTable>(
            AccountTable::Parse(text, path_, zones_, &leftOut));
    } catch (const std::exception& e) {
        problem = e.what();
    }
    std::lock_guard lock(mutex_);
    reading_ = false;
    // Waiters wake under this same lock, so they go on only after the new table and stamp are in
    // place.
    read_.notify_all();
    // With no table yet, the stamp is not kept and the reason goes to the caller of Current.
    if (!read && !table_)
        return problem;
    stamp_ = stamp;  // a bad file is said once per change
    if (read) {
        table_ = std::move(read);
        for (const std::string& note : leftOut)
            std::cerr << note << std::endl;
    } else {
        std::cerr << "keeping the accounts read before: " << problem << std::endl;
    }
    return problem;
}

void AccountsFile::Update(const std::string& path,
                          const std::function<void(AccountTable&)>& change) {
    // Two changes at once must not lose one: they take turns on a lock beside the file.
    const std::string lockPath = path + ".lock";
    // The lock needs a file of its own: the accounts file is replaced by the rename, so a lock on
    // it would stay with the old one.
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        if (lock >= 0)
            close(lock);
        throw std::runtime_error("cannot lock " + lockPath);
    }
    struct LockGuard {
        int fd;
        // Closing gives up the lock on every way out, also when Parse or `change` throws.
        ~LockGuard() { close(fd); }
    } guard{lock};
    AccountTable table;
    struct stat info {};
    const bool exists = stat(path.c_str(), &info) == 0;
    if (exists) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw std::runtime_error("cannot read " + path);
        std::stringstream text;
        text << in.rdbuf();
        table = AccountTable::Parse(text.str(), path);
    }
    change(table);
    const std::string temp = path + ".new";
    // An existing file hands on its permission bits, and fchown below its owner and group, so
    // whoever could read it still can.
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                        exists ? (info.st_mode & 0777) : 0640);
    if (fd < 0)
        throw std::runtime_error("cannot write " + temp);
    const std::string text = table.Text();
    // A short write counts as failure. fsync comes before the rename, so the name never moves to
    // contents not yet flushed.
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                         (!exists || fchown(fd, info.st_uid, info.st_gid) == 0) && fsync(fd) == 0;
    close(fd);
    // The rename swaps the files in one step: a reader opens the old text or the new, never half
    // of one. On failure the old file stays.
    if (!written || std::rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        throw std::runtime_error("cannot replace " + path);
    }
}

}  // namespace ddns::server
