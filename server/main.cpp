// varkel-ddns-server: the dynamic DNS update service. The README's "The update service" section
// tells how to set it up.
#include <signal.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lib/account_store.h"
#include "lib/dns_updater.h"
#include "lib/host_name.h"
#include "lib/http_front.h"
#include "lib/memory_stores.h"
#include "lib/metrics.h"
#include "lib/postgres_accounts.h"
#include "lib/redis_state.h"
#include "lib/routes.h"
#include "lib/server_config.h"
#include "lib/service_core.h"

namespace {

using namespace ddns::server;

// Loads the configuration and then either runs the service or edits its accounts. Without a
// command, `main` calls `Serve`, which builds the stores, the DNS side and the HTTP front and
// stays there until the front returns. The account and token commands open their store from the
// same setting as `Serve`, so they edit what the service reads. Failures travel as exceptions to
// `main`, which prints the reason and exits with 1; a command line it does not understand exits
// with 2.
constexpr const char* kDefaultConfig = "/etc/varkel-ddns-server/server.conf";

// "postgresql://..." or "postgres://..." (libpq's connection URI) names a database; anything
// else is the accounts file's path. Hosts outside `zones` are not served.
std::unique_ptr<AccountStore> OpenAccountStore(const std::string& setting,
                                               const std::vector<std::string>& zones) {
    // Both spellings of the scheme are tested with "://", so a relative path such as
    // "postgres/accounts" is still taken as a file.
    if (setting.starts_with("postgresql://") || setting.starts_with("postgres://"))
        return std::make_unique<PostgresAccounts>(setting, zones);
    return OpenAccountsFile(setting, zones);
}

int Usage() {
    std::cerr << "usage: varkel-ddns-server [--config FILE]\n"
                 "       varkel-ddns-server [--config FILE] account set NAME HOST[,HOST...]\n"
                 "           (the password is read from standard input; the first host is the\n"
                 "           default for hn=-)\n"
                 "       varkel-ddns-server [--config FILE] account remove NAME\n"
                 "       varkel-ddns-server [--config FILE] account import FILE\n"
                 "           (copies the accounts and tokens of an accounts file into the\n"
                 "           accounts the service uses)\n"
                 "       varkel-ddns-server [--config FILE] token set ACCOUNT HOST\n"
                 "           (prints a new token for HOST once: the user name is HOST)\n"
                 "       varkel-ddns-server [--config FILE] token remove ACCOUNT HOST\n";
    return 2;
}

// Returns the password from a terminal, where it is typed twice without echo, or from a pipe,
// where one line is enough.
std::string ReadPassword() {
    const bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    auto ask = [&](const char* prompt) {
        if (terminal) {
            std::cerr << prompt << std::flush;
            // The settings are saved anew at each prompt and only the ECHO bit is cleared, so line
            // editing keeps working while the password stays off the screen.
            tcgetattr(STDIN_FILENO, &saved);
            termios quiet = saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        }
        std::string line;
        // The result is kept rather than acted on here: throwing at once on end of input would
        // leave the user's terminal without echo. A last line without a newline still counts as
        // read.
        const bool read = static_cast<bool>(std::getline(std::cin, line));
        if (terminal) {
            tcsetattr(STDIN_FILENO, TCSANOW, &saved);
            std::cerr << "\n";
        }
        if (!read)
            throw std::runtime_error("no password on standard input");
        // `getline` drops only the "\n", so input with "\r\n" line ends would otherwise make the
        // "\r" part of the password.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    };
    const std::string password = ask("Password: ");
    // The second prompt is for a terminal only, where a typing mistake cannot be seen. Piped input
    // is never read a second time.
    if (terminal && ask("Again: ") != password)
        throw std::runtime_error("the two passwords differ");
    if (password.empty())
        throw std::runtime_error("the password is empty");
    return password;
}

// Puts ", " before an item once there is text already: "a.example" and "b.example" give
// "a.example, b.example", and an empty list gives "".
std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

int AccountCommand(const ServerConfig& config, const std::vector<std::string>& args) {
    const auto store = OpenAccountStore(config.accountsPath, config.dns.zones);
    // The count is tested before `args[0]` is read, so a bare "account" falls through to the usage
    // text instead of reading past the end.
    if (args.size() == 3 && args[0] == "set") {
        const std::string& name = args[1];
        std::vector<std::string> hosts;
        std::string host;
        // The added comma ends the last host in the same branch as the others. Empty pieces are
        // dropped: "a.example,,b.example" gives two hosts, and "," gives an empty list, which goes
        // to `HostListProblem` like any other.
        for (char c : args[2] + ",") {
            if (c == ',') {
                if (!host.empty())
                    hosts.push_back(host);
                host.clear();
            } else {
                host.push_back(c);
            }
        }
        if (auto problem = AccountNameProblem(name))
            throw std::runtime_error(*problem);
        if (auto problem = HostListProblem(hosts))
            throw std::runtime_error(*problem);
        // The zone is looked up by the canonical name, but the message quotes the host as it was
        // typed.
        for (const std::string& given : hosts) {
            if (ZoneOf(config.dns.zones, CanonicalHostName(given)).empty())
                throw std::runtime_error("'" + given +
                                         "' is in none of the zones this service updates (" +
                                         Joined(config.dns.zones) + ")");
        }
        // The password is asked for last, once the name, the hosts and their zones have passed, so
        // nobody types it twice only to be told that a host is wrong.
        store->Set(MakeAccount(name, config.service.realm, ReadPassword(), hosts));
        std::cout << "account '" << name << "' set in " << store->Where() << "\n";
        return 0;
    }
    if (args.size() == 2 && args[0] == "remove") {
        if (!store->Remove(args[1]))
            throw std::runtime_error("there is no account '" + args[1] + "'");
        std::cout << "account '" << args[1] << "' removed from " << store->Where() << "\n";
        return 0;
    }
    if (args.size() == 2 && args[0] == "import") {
        std::ifstream in(args[1], std::ios::binary);
        std::stringstream text;
        if (!in || !(text << in.rdbuf()))
            throw std::runtime_error("cannot read " + args[1]);
        // `Parse` puts its notes on what it left out here. They are printed before the import, so
        // they are seen even if the store then fails.
        std::vector<std::string> leftOut;
        const AccountTable table =
            AccountTable::Parse(text.str(), args[1], config.dns.zones, &leftOut);
        for (const std::string& note : leftOut)
            std::cerr << note << "\n";
        store->Import(table);
        std::cout << table.Size() << " accounts and " << table.Tokens().size()
                  << " tokens imported into " << store->Where() << "\n";
        return 0;
    }
    return Usage();
}

int TokenCommand(const ServerConfig& config, const std::vector<std::string>& args) {
    // Only "set" and "remove" with exactly two operands get past this, so further down anything
    // that is not "remove" is "set".
    if (args.size() != 3 || (args[0] != "set" && args[0] != "remove"))
        return Usage();
    const auto store = OpenAccountStore(config.accountsPath, config.dns.zones);
    const std::string& name = args[1];
    // The canonical form is used for the ownership check, the token and the messages alike, so the
    // spelling on the command line does not matter.
    const std::string host = CanonicalHostName(args[2]);
    const std::optional<Account> account = store->Find(name);
    if (!account)
        throw std::runtime_error("there is no account '" + name + "'");
    if (!account->Owns(host))
        throw std::runtime_error("'" + host + "' is not a host of account '" + name + "'");
    if (args[0] == "remove") {
        if (!store->RemoveToken(host))
            throw std::runtime_error("'" + host + "' has no token");
        std::cout << "the token of '" << host << "' is removed from " << store->Where() << "\n";
        return 0;
    }
    auto [secret, token] = MakeHostToken(*account, host);
    // Stored before it is shown: if the store throws, no secret is printed that the service would
    // not know.
    store->SetToken(token);
    std::cerr << "a new token for '" << host << "' (user name: " << host
              << "); it is shown this once, and only its verifiers are kept:\n";
    // The secret goes alone to standard output and the explanation to standard error, so a script
    // can capture the token with nothing to strip.
    std::cout << secret << "\n";
    return 0;
}

// The key of the credential cache's hashes, the same in every instance and never stored with
// them: derived from the DNS key that every instance holds.
std::string CredentialKey(const TsigKey& key) {
    std::string derived(crypto_generichash_KEYBYTES, '\0');
    // This text is the hashed message and keeps the result apart from other uses of the DNS key.
    // Instances that share a store need the same text, or they derive different keys and miss each
    // other's entries.
    constexpr std::string_view kContext = "varkel-ddns-server credential cache";
    // The secret serves as the hash's key, in its base64 text as it stands. libsodium refuses keys
    // over 64 bytes, hence the cut: 44 characters are used whole, 88 only up to the 64th.
    crypto_generichash(reinterpret_cast<unsigned char*>(derived.data()), derived.size(),
                       reinterpret_cast<const unsigned char*>(kContext.data()), kContext.size(),
                       reinterpret_cast<const unsigned char*>(key.secret.data()),
                       std::min<std::size_t>(key.secret.size(), crypto_generichash_KEYBYTES_MAX));
    return derived;
}

// Takes the configuration by value because it fills in the credential key. The objects below refer
// to one another, so their order matters: what `core` and `front` use is declared before them and
// destroyed after them.
int Serve(ServerConfig config) {
    // A shared store that stops answering costs a request this long at most.
    constexpr auto kStoreDeadline = std::chrono::milliseconds(500);
    // Must come before `CredentialKey`, the first use of libsodium here. A repeated call returns
    // 1, so only a negative result is a failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
    config.service.credentialKey = CredentialKey(config.dns.key);
    const auto accounts = OpenAccountStore(config.accountsPath, config.dns.zones);
    // A bad file stops the start, with its reason; a database away for now does not.
    std::string count;
    // Only `StoreUnreachable` is caught; any other exception goes on to `main` and ends the start.
    // The count is text so that "unknown" can take its place in the start line.
    try {
        count = std::to_string(accounts->Count());
    } catch (const StoreUnreachable& e) {
        std::cerr << "varkel-ddns-server: " << e.what()
                  << "; logins are asked to try again later until it answers" << std::endl;
        count = "unknown";
    }
    Metrics metrics;
    DnsUpdater dns(config.dns);
    // `core` is given this wrapper instead of `dns`, so its record changes pass through the
    // timing.
    TimedRecords records(dns, metrics);
    RequestLog log(std::cout);
    std::vector<HealthCheck> checks{[&accounts] { return accounts->Problem(); },
                                    [&dns] { return dns.Problem(); }};
    SharedStores stores;
    if (config.redis.empty()) {
        stores = MemoryStores(config.service);
    } else {
        const auto [host, port] = *ParseRedisAddress(config.redis);
        auto redis = std::make_shared<RedisPool>(host, port, kStoreDeadline);
        stores = RedisStores(redis, config.service);
        // The Redis check goes ahead of the other two. It holds the pool by shared pointer, while
        // the others refer to locals of this function.
        checks.insert(checks.begin(), [redis] { return redis->Problem(); });
    }
    ServiceCore core(
        config.service, [&](const std::string& user) { return accounts->LoginOf(user); }, records,
        std::move(stores), &log, &metrics);
    std::vector<Route> routes = ServiceRoutes(core);
    for (Route& route : OperatorRoutes(metrics, std::move(checks)))
        routes.push_back(std::move(route));
    HttpFront front(std::move(routes), config.listen, config.service.proxies, log, &metrics);
    // Binding comes before the start line, which prints the ports `front` reports and not those of
    // the configuration.
    front.Bind();
    std::cout << "varkel-ddns-server: " << count << " accounts in " << accounts->Where() << "; on "
              << Joined(config.listen.addresses) << ": the echo /c/ on HTTP port "
              << front.httpPort() << ", updates /u/ and /nic/update on HTTPS port "
              << front.httpsPort() << "; DNS " << config.dns.server << " port " << config.dns.port;
    // Port 0 stands for no operator listener, and the line then leaves out /health and /metrics.
    if (front.operatorPort() != 0)
        std::cout << "; /health and /metrics on " << config.listen.operatorAddress << " port "
                  << front.operatorPort();
    // The flush matters when output goes to a pipe or a file: without it the line could sit in the
    // buffer for as long as the service runs.
    std::cout << std::endl;
    front.Serve({SIGTERM, SIGINT});
    std::cout << "varkel-ddns-server: stopped" << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string configPath = kDefaultConfig;
    // Recognized only as the first argument and with a value after it. "--config my.conf token set
    // ACCOUNT HOST" leaves "token set ACCOUNT HOST"; a lone "--config" is taken as a command and
    // ends in the usage text.
    if (args.size() >= 2 && args[0] == "--config") {
        configPath = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    try {
        const ServerConfig config = ServerConfig::Load(configPath);
        if (args.empty())
            return Serve(config);
        if (args[0] == "account")
            return AccountCommand(config, {args.begin() + 1, args.end()});
        if (args[0] == "token")
            return TokenCommand(config, {args.begin() + 1, args.end()});
        return Usage();
    } catch (const std::exception& e) {
        std::cerr << "varkel-ddns-server: " << e.what() << std::endl;
        return 1;
    }
}
