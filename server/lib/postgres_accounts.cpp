// The accounts and host tokens in PostgreSQL. Each account and token is kept as its line of the
// accounts file, so both stores read and check it alike; the database holds the names and hosts
// as keys, and its constraints keep a host to one account.
#include "lib/postgres_accounts.h"
#include "lib/utf8_text.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <iostream>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace ddns::server {
namespace {

constexpr const char* kUnreachable = "the service cannot reach its accounts database";
constexpr const char* kSource = "the accounts database";
// After a login that waited its whole deadline in vain, how long logins fail at once.
constexpr auto kQuiet = std::chrono::seconds(1);
// The commands wait longer: an import of many accounts is one transaction.
constexpr auto kCommandDeadline = std::chrono::minutes(5);
// Rows sent in one statement by an import.
constexpr std::size_t kChunk = 5000;

const char* const kSchema[] = {
    // Two instances starting at once must not both create the tables.
    "SELECT pg_advisory_xact_lock(4861203157)",
    "CREATE TABLE IF NOT EXISTS ddns_accounts (name text PRIMARY KEY, line text NOT NULL)",
    "CREATE TABLE IF NOT EXISTS ddns_hosts (host text PRIMARY KEY, account text NOT NULL "
    "REFERENCES ddns_accounts (name) ON DELETE CASCADE)",
    "CREATE INDEX IF NOT EXISTS ddns_hosts_account ON ddns_hosts (account)",
    "CREATE TABLE IF NOT EXISTS ddns_tokens (host text PRIMARY KEY, account text NOT NULL "
    "REFERENCES ddns_accounts (name) ON DELETE CASCADE, line text NOT NULL)",
    "CREATE INDEX IF NOT EXISTS ddns_tokens_account ON ddns_tokens (account)",
};

constexpr const char* kTablesThere =
    "SELECT to_regclass('ddns_accounts') IS NOT NULL AND to_regclass('ddns_hosts') IS NOT NULL "
    "AND to_regclass('ddns_tokens') IS NOT NULL";

// The account by its name first, else the token of that host with the line of the account that
// owns the host, as one text the accounts file's reader takes.
constexpr const char* kLogin =
    "SELECT 0 AS o, line FROM ddns_accounts WHERE name = $1 "
    "UNION ALL SELECT 1, a.line || E'\\n' || t.line FROM ddns_tokens t "
    "JOIN ddns_hosts h ON h.host = t.host AND h.account = t.account "
    "JOIN ddns_accounts a ON a.name = t.account WHERE t.host = $1 "
    "ORDER BY o LIMIT 1";

constexpr const char* kHealth = "SELECT 1 FROM ddns_accounts LIMIT 1";

// A statement the database refused, with its reason. The connection stays good, but for one
// that lost the statements prepared on it (a pooler in between may drop them).
struct StatementFailed : std::runtime_error {
    StatementFailed(const std::string& reason, std::string state)
        : std::runtime_error(reason), sqlState(std::move(state)) {}
    bool LostPrepared() const { return sqlState == "26000"; }  // invalid_sql_statement_name
    std::string sqlState;
};

std::string FirstLine(const char* text) {
    std::string line = text ? text : "";
    return line.substr(0, line.find('\n'));
}

// A text[] literal: every element quoted, so commas and braces in it are data.
std::string ArrayLiteral(const std::vector<std::string>& items) {
    std::string text = "{";
    for (const std::string& item : items) {
        text += text.size() > 1 ? ",\"" : "\"";
        for (char c : item) {
            if (c == '"' || c == '\\')
                text += '\\';
            text += c;
        }
        text += '"';
    }
    return text + "}";
}

long long Ticks(Clock::time_point at) {
    return at.time_since_epoch().count();
}

std::string Describe(const std::string& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (!options) {
        PQfreemem(error);
        throw std::runtime_error("accounts: not a PostgreSQL connection URI");
    }
    std::string database, host;
    for (const PQconninfoOption* option = options; option->keyword; ++option) {
        if (option->val && std::string_view(option->keyword) == "dbname")
            database = option->val;
        if (option->val && std::string_view(option->keyword) == "host")
            host = option->val;
    }
    PQconninfoFree(options);
    return "the PostgreSQL database" + (database.empty() ? "" : " '" + database + "'") +
           (host.empty() ? "" : " on " + host);
}

}  // namespace

// One connection, used by one thread at a time, every wait bounded by a deadline.
class PostgresAccounts::Link {
public:
    Link(const std::string& conninfo, Clock::time_point deadline)
        : connection_(PQconnectStart(conninfo.c_str())) {
        if (!connection_ || PQstatus(connection_.get()) == CONNECTION_BAD)
            throw StoreUnreachable(Reason());
        for (auto state = PGRES_POLLING_WRITING; state != PGRES_POLLING_OK;
             state = PQconnectPoll(connection_.get())) {
            if (state == PGRES_POLLING_FAILED)
                throw StoreUnreachable(Reason());
            Wait(state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline);
        }
        PQsetNoticeProcessor(
            connection_.get(), [](void*, const char*) {}, nullptr);
        if (PQsetnonblocking(connection_.get(), 1) != 0)
            throw StoreUnreachable(Reason());
    }

    bool Broken() const { return PQstatus(connection_.get()) != CONNECTION_OK; }

    // Throws StoreUnreachable when the connection fails or the deadline passes, and
    // StatementFailed when the database refuses the statement.
    // `prepared`: planned once on this connection and run by its name after, for what every
    // login runs.
    Rows Run(const std::string& sql, const std::vector<std::string>& parameters,
             Clock::time_point deadline, bool prepared = false) {
        PGconn* connection = connection_.get();
        std::vector<const char*> values;
        for (const std::string& parameter : parameters)
            values.push_back(parameter.c_str());
        const int count = static_cast<int>(values.size());
        if (!prepared) {
            if (!PQsendQueryParams(connection, sql.c_str(), count, nullptr, values.data(), nullptr,
                                   nullptr, 0))
                throw StoreUnreachable(Reason());
            return Results(deadline);
        }
        const auto [named, added] =
            prepared_.try_emplace(sql, "statement" + std::to_string(prepared_.size()));
        if (added) {
            try {
                if (!PQsendPrepare(connection, named->second.c_str(), sql.c_str(), count, nullptr))
                    throw StoreUnreachable(Reason());
                Results(deadline);
            } catch (...) {
                prepared_.erase(named);
                throw;
            }
        }
        if (!PQsendQueryPrepared(connection, named->second.c_str(), count, values.data(), nullptr,
                                 nullptr, 0))
            throw StoreUnreachable(Reason());
        return Results(deadline);
    }

    Rows Run(const std::string& sql, const std::vector<std::string>& parameters = {}) {
        return Run(sql, parameters, Clock::now() + kCommandDeadline);
    }

private:
    // Sends what is queued and gathers the answer.
    Rows Results(Clock::time_point deadline) {
        PGconn* connection = connection_.get();
        for (int sent; (sent = PQflush(connection)) != 0;) {
            if (sent < 0 ||
                ((Wait(POLLIN | POLLOUT, deadline) & POLLIN) && !PQconsumeInput(connection)))
                throw StoreUnreachable(Reason());
        }
        Rows rows;
        std::string refused;
        std::string state;
        while (true) {
            while (PQisBusy(connection)) {
                Wait(POLLIN, deadline);
                if (!PQconsumeInput(connection))
                    throw StoreUnreachable(Reason());
            }
            PGresult* result = PQgetResult(connection);
            if (!result)
                break;
            const ExecStatusType status = PQresultStatus(result);
            if (status == PGRES_TUPLES_OK) {
                for (int row = 0; row < PQntuples(result); ++row) {
                    auto& out = rows.emplace_back();
                    for (int column = 0; column < PQnfields(result); ++column)
                        out.emplace_back(PQgetvalue(result, row, column));
                }
            } else if (status != PGRES_COMMAND_OK && refused.empty()) {
                const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
                refused = FirstLine(primary ? primary : PQresultErrorMessage(result));
                if (refused.empty())
                    refused = "the database refused the statement";
                const char* code = PQresultErrorField(result, PG_DIAG_SQLSTATE);
                state = code ? code : "";
            }
            PQclear(result);
        }
        if (Broken())
            throw StoreUnreachable(Reason());
        if (!refused.empty())
            throw StatementFailed(refused, state);
        return rows;
    }

    std::string Reason() const {
        const std::string why = connection_ ? FirstLine(PQerrorMessage(connection_.get())) : "";
        return std::string(kUnreachable) + (why.empty() ? "" : ": " + why);
    }

    short Wait(short events, Clock::time_point deadline) const {
        pollfd watched{PQsocket(connection_.get()), events, 0};
        while (true) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                throw StoreUnreachable(std::string(kUnreachable) + ": no answer in time");
            const int ready = poll(&watched, 1, static_cast<int>(left));
            if (ready > 0)
                return watched.revents;
            if (ready < 0 && errno != EINTR)
                throw StoreUnreachable(kUnreachable);
        }
    }

    struct Finish {
        void operator()(PGconn* connection) const { PQfinish(connection); }
    };
    std::unique_ptr<PGconn, Finish> connection_;
    std::unordered_map<std::string, std::string> prepared_;  // statement -> its name here
};

PostgresAccounts::PostgresAccounts(std::string conninfo, std::vector<std::string> zones,
                                   std::chrono::milliseconds deadline)
    : conninfo_(std::move(conninfo)),
      zones_(std::move(zones)),
      deadline_(deadline),
      where_(Describe(conninfo_)) {}

PostgresAccounts::~PostgresAccounts() = default;

PostgresAccounts::Rows PostgresAccounts::Query(const std::string& sql,
                                               const std::vector<std::string>& parameters) {
    if (Ticks(Clock::now()) < quietUntil_.load())
        throw StoreUnreachable(kUnreachable);
    try {
        return Ask(sql, parameters);
    } catch (const StoreUnreachable&) {
        throw StoreUnreachable(kUnreachable);  // the reason is health's to tell
    } catch (const StatementFailed& e) {
        std::cerr << where_ << " refused a query: " << e.what() << std::endl;
        throw StoreUnreachable(kUnreachable);
    }
}

PostgresAccounts::Rows PostgresAccounts::Ask(const std::string& sql,
                                             const std::vector<std::string>& parameters) {
    const Clock::time_point deadline = Clock::now() + deadline_;
    // Connections kept from before may have been closed by a database that has come back
    // since: then they all go, and a new one tries once. One that waited its deadline does not.
    while (true) {
        std::unique_ptr<Link> link;
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                link = std::move(idle_.back());
                idle_.pop_back();
            }
        }
        const bool fresh = !link;
        try {
            if (fresh)
                link = std::make_unique<Link>(conninfo_, deadline);
            if (!tablesMade_) {
                // A service started while the database was away makes its tables once it can.
                link->Run("BEGIN", {}, deadline);
                MakeTables(*link, deadline);
                link->Run("COMMIT", {}, deadline);
                tablesMade_ = true;
            }
            Rows rows = link->Run(sql, parameters, deadline, true);
            std::lock_guard lock(mutex_);
            idle_.push_back(std::move(link));
            return rows;
        } catch (const StoreUnreachable&) {
            const Clock::time_point now = Clock::now();
            if (now >= deadline)
                quietUntil_ = Ticks(now + kQuiet);
            if (fresh || now >= deadline)
                throw;
            std::lock_guard lock(mutex_);
            idle_.clear();
        } catch (const StatementFailed& e) {
            // A refused statement leaves its connection good: kept, unless it lost its prepared
            // statements, so that it starts afresh.
            if (!e.LostPrepared() && !link->Broken()) {
                std::lock_guard lock(mutex_);
                idle_.push_back(std::move(link));
            }
            throw;
        }
    }
}

void PostgresAccounts::Transaction(const std::function<void(Link&)>& work) {
    Link link(conninfo_, Clock::now() + kCommandDeadline);
    link.Run("BEGIN");
    MakeTables(link, Clock::now() + kCommandDeadline);
    work(link);
    link.Run("COMMIT");
    tablesMade_ = true;
}  // one that throws closes its connection unfinished, so nothing of it stays

void PostgresAccounts::MakeTables(Link& link, Clock::time_point deadline) {
    // Tables made beforehand leave the service's role free of the right to create any.
    if (link.Run(kTablesThere, {}, deadline).at(0).at(0) == "t")
        return;
    for (const char* statement : kSchema)
        link.Run(statement, {}, deadline);
}

std::shared_ptr<const Account> PostgresAccounts::LoginOf(const std::string& user) {
    // A name the database cannot hold is no account's: a wrong login, before it costs a
    // statement, that counts toward the limits as any other.
    if (!IsUtf8Text(user))
        return nullptr;
    const Rows rows = Query(kLogin, {user});
    if (rows.empty())
        return nullptr;
    std::shared_ptr<const AccountTable> table;
    try {
        table =
            std::make_shared<const AccountTable>(AccountTable::Parse(rows[0][1], kSource, zones_));
    } catch (const std::runtime_error& e) {
        throw StoreUnreachable(std::string("a bad row in ") + e.what());
    }
    return LookupIn([&] { return table; })(user);
}

std::size_t PostgresAccounts::Count() {
    std::size_t count = 0;
    Transaction([&](Link& link) {
        count = std::stoull(link.Run("SELECT count(*) FROM ddns_accounts").at(0).at(0));
    });
    return count;
}

std::optional<std::string> PostgresAccounts::Problem() {
    // On the kept connections, as a login asks, with libpq's own reason: a health check every
    // few seconds costs the database no session.
    try {
        Ask(kHealth, {});
        return std::nullopt;
    } catch (const std::runtime_error& e) {
        return where_ + ": " + e.what();
    }
}

std::optional<Account> PostgresAccounts::Find(const std::string& name) {
    std::optional<Account> found;
    Transaction([&](Link& link) {
        const Rows rows = link.Run("SELECT line FROM ddns_accounts WHERE name = $1", {name});
        if (rows.empty())
            return;
        const AccountTable table = AccountTable::Parse(rows[0][0], kSource);
        if (const Account* account = table.Find(name))
            found = *account;
    });
    return found;
}

void PostgresAccounts::Set(const Account& account) {
    AccountTable one;
    one.Set(account);
    Import(one);
}

bool PostgresAccounts::Remove(const std::string& name) {
    bool found = false;
    Transaction([&](Link& link) {
        found = !link.Run("DELETE FROM ddns_accounts WHERE name = $1 RETURNING 1", {name}).empty();
    });
    return found;
}

void PostgresAccounts::SetToken(const HostToken& token) {
    const std::string& host = token.login.name;
    Transaction([&](Link& link) {
        if (link.Run("SELECT 1 FROM ddns_hosts WHERE host = $1 AND account = $2",
                     {host, token.account})
                .empty())
            throw std::runtime_error("'" + host + "' is not a host of account '" + token.account +
                                     "'");
        link.Run(
            "INSERT INTO ddns_tokens (host, account, line) VALUES ($1, $2, $3) "
            "ON CONFLICT (host) DO UPDATE SET account = EXCLUDED.account, line = EXCLUDED.line",
            {host, token.account, token.Line()});
    });
}

bool PostgresAccounts::RemoveToken(const std::string& host) {
    bool found = false;
    Transaction([&](Link& link) {
        found = !link.Run("DELETE FROM ddns_tokens WHERE host = $1 RETURNING 1", {host}).empty();
    });
    return found;
}

void PostgresAccounts::Import(const AccountTable& table) {
    Transaction([&](Link& link) {
        std::vector<std::string> names, lines, hosts, owners;
        auto send = [&] {
            link.Run(
                "INSERT INTO ddns_accounts (name, line) SELECT * FROM "
                "unnest($1::text[], $2::text[]) ON CONFLICT (name) DO UPDATE SET "
                "line = EXCLUDED.line",
                {ArrayLiteral(names), ArrayLiteral(lines)});
            link.Run("DELETE FROM ddns_hosts WHERE account = ANY($1::text[])",
                     {ArrayLiteral(names)});
            const Rows taken = link.Run(
                "SELECT h.host, h.account FROM unnest($1::text[]) AS i (host) "
                "JOIN ddns_hosts h ON h.host = i.host LIMIT 1",
                {ArrayLiteral(hosts)});
            if (!taken.empty())
                throw std::runtime_error("host '" + taken[0][0] + "' belongs to account '" +
                                         taken[0][1] + "'");
            link.Run(
                "INSERT INTO ddns_hosts (host, account) SELECT * FROM "
                "unnest($1::text[], $2::text[])",
                {ArrayLiteral(hosts), ArrayLiteral(owners)});
            names.clear(), lines.clear(), hosts.clear(), owners.clear();
        };
        for (const auto& [name, account] : table.Accounts()) {
            names.push_back(name);
            lines.push_back(account.Line());
            for (const std::string& host : account.hosts) {
                hosts.push_back(host);
                owners.push_back(name);
            }
            if (names.size() == kChunk)
                send();
        }
        if (!names.empty())
            send();
        auto sendTokens = [&] {
            link.Run(
                "INSERT INTO ddns_tokens (host, account, line) SELECT * FROM "
                "unnest($1::text[], $2::text[], $3::text[]) ON CONFLICT (host) DO UPDATE "
                "SET account = EXCLUDED.account, line = EXCLUDED.line",
                {ArrayLiteral(hosts), ArrayLiteral(owners), ArrayLiteral(lines)});
            hosts.clear(), owners.clear(), lines.clear();
        };
        for (const auto& [host, token] : table.Tokens()) {
            hosts.push_back(host);
            owners.push_back(token.account);
            lines.push_back(token.Line());
            if (hosts.size() == kChunk)
                sendTokens();
        }
        if (!hosts.empty())
            sendTokens();
    });
}

}  // namespace ddns::server
