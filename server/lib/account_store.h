// Where the accounts and host tokens are kept, for the service and for the commands that change
// them: the accounts file, or a PostgreSQL database that several instances share.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/accounts.h"

namespace ddns::server {

class AccountStore {
public:
    virtual ~AccountStore() = default;

    // Who logs in as `user` (see AccountLookup). Throws StoreUnreachable when the store does not
    // answer in time.
    virtual std::shared_ptr<const Account> LoginOf(const std::string& user) = 0;
    // How many accounts there are. Throws StoreUnreachable when the store does not answer, and
    // std::runtime_error when it is wrong.
    virtual std::size_t Count() = 0;
    // Why the store cannot serve now; nothing when it can.
    virtual std::optional<std::string> Problem() = 0;

    // The commands; each throws std::runtime_error with its reason.
    virtual std::optional<Account> Find(const std::string& name) = 0;
    // Adds or replaces; a host of another account is refused.
    virtual void Set(const Account& account) = 0;
    virtual bool Remove(const std::string& name) = 0;  // with the account's tokens
    virtual void SetToken(const HostToken& token) = 0;
    virtual bool RemoveToken(const std::string& host) = 0;
    // Adds or replaces every account and token of `table`, all or none.
    virtual void Import(const AccountTable& table) = 0;
    // Where the accounts are, for messages: never with a password.
    virtual std::string Where() const = 0;
};

// The accounts file at `path`. Hosts outside `zones` are not served.
std::unique_ptr<AccountStore> OpenAccountsFile(const std::string& path,
                                               const std::vector<std::string>& zones);

}  // namespace ddns::server
