// The accounts and host tokens in PostgreSQL, shared by every instance: each login reads its
// account there, so a change made through any instance counts from the next request on.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/account_store.h"
#include "lib/shared_state.h"

namespace ddns::server {

class PostgresAccounts : public AccountStore {
public:
    // `conninfo` is libpq's connection URI. A login that gets no answer within `deadline` throws
    // StoreUnreachable; so does every login for a moment after, at once, so a database that
    // stops answering costs each request a short wait at most.
    PostgresAccounts(std::string conninfo, std::vector<std::string> zones,
                     std::chrono::milliseconds deadline = std::chrono::milliseconds(500));
    ~PostgresAccounts() override;

    std::shared_ptr<const Account> LoginOf(const std::string& user) override;
    std::size_t Count() override;
    std::optional<std::string> Problem() override;
    std::optional<Account> Find(const std::string& name) override;
    void Set(const Account& account) override;
    bool Remove(const std::string& name) override;
    void SetToken(const HostToken& token) override;
    bool RemoveToken(const std::string& host) override;
    void Import(const AccountTable& table) override;
    std::string Where() const override { return where_; }

    class Link;
    using Rows = std::vector<std::vector<std::string>>;

private:
    // One statement, on a kept connection or a new one, within the deadline; nothing is asked
    // for a moment after the database stopped answering. Any failure is StoreUnreachable with
    // no reason (the reason is health's to tell).
    Rows Query(const std::string& sql, const std::vector<std::string>& parameters);
    // The same, asked all the same, with the reason: StoreUnreachable, or StatementFailed.
    Rows Ask(const std::string& sql, const std::vector<std::string>& parameters);
    // A command's statements in one transaction, the tables made first when missing.
    void Transaction(const std::function<void(Link&)>& work);
    // In a transaction: the tables, when they are not there yet.
    static void MakeTables(Link& link, Clock::time_point deadline);

    const std::string conninfo_;
    const std::vector<std::string> zones_;
    const std::chrono::milliseconds deadline_;
    const std::string where_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Link>> idle_;
    std::atomic<Clock::rep> quietUntil_{0};  // logins fail at once until then
    std::atomic<bool> tablesMade_{false};
};

}  // namespace ddns::server
