// The accounts file as an account store, and the choice between it and the database.
#include "lib/account_store.h"

#include <chrono>

#include "lib/shared_state.h"

namespace ddns::server {
namespace {

// How long a login waits for the accounts file's reading before it is asked to try again.
constexpr auto kSettleWait = std::chrono::seconds(2);

class FileAccountStore : public AccountStore {
public:
    FileAccountStore(std::string path, std::vector<std::string> zones)
        : path_(path),
          file_(std::move(path), std::move(zones)),
          lookup_(LookupIn([this] { return file_.Current(); })) {}

    std::shared_ptr<const Account> LoginOf(const std::string& user) override {
        if (auto login = lookup_(user))
            return login;
        // Perhaps new in a file still being read: its table is waited for, and a name is never
        // refused by a table that is stale.
        const auto settled = file_.Settled(kSettleWait);
        if (!settled)
            throw StoreUnreachable("the accounts file is still being read");
        return LookupIn([&] { return settled; })(user);
    }
    std::size_t Count() override { return file_.Current()->Size(); }
    // A file that turns bad keeps the last good table: the service goes on.
    std::optional<std::string> Problem() override { return std::nullopt; }

    std::optional<Account> Find(const std::string& name) override {
        const Account* account = file_.Current()->Find(name);
        return account ? std::optional<Account>(*account) : std::nullopt;
    }
    void Set(const Account& account) override {
        AccountsFile::Update(path_, [&](AccountTable& table) { table.Set(account); });
    }
    bool Remove(const std::string& name) override {
        bool found = false;
        AccountsFile::Update(path_, [&](AccountTable& table) { found = table.Remove(name); });
        return found;
    }
    void SetToken(const HostToken& token) override {
        AccountsFile::Update(path_, [&](AccountTable& table) { table.SetToken(token); });
    }
    bool RemoveToken(const std::string& host) override {
        bool found = false;
        AccountsFile::Update(path_, [&](AccountTable& table) { found = table.RemoveToken(host); });
        return found;
    }
    void Import(const AccountTable& from) override {
        AccountsFile::Update(path_, [&](AccountTable& table) {
            for (const auto& [name, account] : from.Accounts())
                table.Set(account);
            for (const auto& [host, token] : from.Tokens())
                table.SetToken(token);
        });
    }
    std::string Where() const override { return path_; }

private:
    const std::string path_;
    AccountsFile file_;
    const AccountLookup lookup_;
};

}  // namespace

std::unique_ptr<AccountStore> OpenAccountsFile(const std::string& path,
                                               const std::vector<std::string>& zones) {
    return std::make_unique<FileAccountStore>(path, zones);
}

}  // namespace ddns::server
