// The tests' and the demo's stand-in for the update service: the service's own endpoints and
// logins, with the accounts given on the command line and the DNS replaced by a record file.
// Every accepted update is appended to the record file as "time<TAB>user<TAB>host<TAB>address".
//
// Settings come from `--config FILE` (lines "name=value", "#" for comments) and from
// `--name=value` arguments:
//   bind=127.0.0.1  http_port=0  https_port=0  cert=FILE  key=FILE  record=FILE
//   ready=FILE         written with "http=PORT https=PORT" once both are listening
//   echo=FILE          while this file exists, /c/ answers its content instead of the caller's
//                      address (to play an address change)
//   account=USER:PASSWORD   (repeatable; the password is everything after the first colon)
//   host=USER:HOSTNAME      (repeatable; an account's first host is its default, for hn=-)
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "lib/accounts.h"
#include "lib/endpoints.h"
#include "lib/http_front.h"
#include "lib/memory_stores.h"
#include "lib/routes.h"
#include "lib/service_core.h"
#include "lib/setting_lines.h"

namespace {

using namespace ddns::server;

struct Settings {
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> passwords;           // user -> password
    std::map<std::string, std::vector<std::string>> hosts;  // user -> host names

    std::string Get(const std::string& name, const std::string& fallback = {}) const {
        auto it = values.find(name);
        return it == values.end() ? fallback : it->second;
    }

    bool Apply(const std::string& name, const std::string& value) {
        const auto colon = value.find(':');
        if (name != "account" && name != "host") {
            values[name] = value;
            return true;
        }
        if (colon == std::string::npos)
            return false;
        const std::string user = value.substr(0, colon);
        if (name == "account")
            passwords[user] = value.substr(colon + 1);
        else
            hosts[user].push_back(value.substr(colon + 1));
        return true;
    }
};

// Takes every update and appends it to the record file.
class RecordFile : public RecordUpdater {
public:
    RecordFile(std::string path, std::shared_ptr<const AccountTable> accounts)
        : path_(std::move(path)), accounts_(std::move(accounts)) {}

    UpdateOutcome Apply(const std::string& host, const HostAddresses& addresses) override {
        const Account* owner = accounts_->OwnerOf(host);
        const std::time_t now = std::time(nullptr);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
        const std::string line = std::string(stamp) + "\t" + (owner ? owner->name : "") + "\t" +
                                 host + "\t" + addresses.Text() + "\n";
        std::lock_guard lock(mutex_);
        std::ofstream(path_, std::ios::app) << line << std::flush;
        return {UpdateOutcome::Kind::Changed, {}};
    }
    // The client sets no TXT records.
    UpdateOutcome ChangeTxt(const std::string&, const std::string&, bool) override {
        return {UpdateOutcome::Kind::Failed, "the stand-in keeps no TXT records"};
    }

private:
    const std::string path_;
    const std::shared_ptr<const AccountTable> accounts_;
    std::mutex mutex_;
};

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--config" && i + 1 < argc) {
                for (const auto& [name, value] :
                     ReadSettingLines(ReadTextFile(argv[i + 1]), argv[i + 1])) {
                    if (!settings.Apply(name, value))
                        throw std::runtime_error("bad line in " + std::string(argv[i + 1]) + ": " +
                                                 name + "=" + value);
                }
                ++i;
                continue;
            }
            const auto eq = arg.find('=');
            if (!arg.starts_with("--") || eq == std::string::npos ||
                !settings.Apply(arg.substr(2, eq - 2), arg.substr(eq + 1))) {
                std::cerr << "usage: ddns-service [--config FILE] [--name=value ...]\n";
                return 2;
            }
        }

        auto table = std::make_shared<AccountTable>();
        ServiceSettings service;  // no rate limits: the tests post as often as they like
        service.updates.limit = 0;
        service.loginFailures.limit = 0;
        service.echoes.limit = 0;
        for (const auto& [user, password] : settings.passwords)
            table->Set(MakeAccount(user, service.realm, password, settings.hosts[user]));
        std::shared_ptr<const AccountTable> accounts = table;
        RecordFile records(settings.Get("record", "updates.log"), accounts);
        RequestLog log(std::cout);
        ServiceCore core(service, LookupIn([accounts] { return accounts; }), records,
                         MemoryStores(service), &log);

        ListenSettings listen;
        listen.addresses = {settings.Get("bind", "127.0.0.1")};
        listen.httpPort = std::stoi(settings.Get("http_port", "0"));
        listen.httpsPort = std::stoi(settings.Get("https_port", "0"));
        listen.certificate = settings.Get("cert");
        listen.privateKey = settings.Get("key");
        listen.threads = 8;
        listen.operatorAddress.clear();
        const std::string echoFile = settings.Get("echo");
        std::vector<Route> routes = ServiceRoutes(core);
        routes.front().handler = [&](const ServiceRequest& request) {
            std::ifstream in(echoFile, std::ios::binary);
            ServiceResponse response = Echo(core, request);
            if (in) {
                std::stringstream body;
                body << in.rdbuf();
                response.body = body.str();
            }
            return response;
        };
        HttpFront front(std::move(routes), listen, service.proxies, log);
        front.Bind();
        std::cout << "ddns-service: echo http://" << listen.addresses[0] << ":" << front.httpPort()
                  << "/c/, updates https://" << listen.addresses[0] << ":" << front.httpsPort()
                  << "/u/" << std::endl;
        if (const std::string ready = settings.Get("ready"); !ready.empty()) {
            const std::string temp = ready + ".tmp";
            std::ofstream(temp) << "http=" << front.httpPort() << " https=" << front.httpsPort()
                                << "\n";
            std::rename(temp.c_str(), ready.c_str());
        }
        front.Serve();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "ddns-service: " << e.what() << "\n";
        return 2;
    }
}
