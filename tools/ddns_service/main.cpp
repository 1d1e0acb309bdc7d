// A local dynamic DNS service for the tests and the demo: the address echo over plain HTTP at
// /c/ and the update endpoint over HTTPS at /u/ with digest authentication (MD5, qop auth).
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
#include <arpa/inet.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "ddns_service/digest.h"

namespace {

using ddns::service::ExpectedDigestResponse;
using ddns::service::ParseDigestHeader;

constexpr const char* kRealm = "ddns";

struct Settings {
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> passwords;           // user -> password
    std::map<std::string, std::vector<std::string>> hosts;  // user -> host names
};

std::string Get(const Settings& s, const std::string& name, const std::string& fallback = {}) {
    auto it = s.values.find(name);
    return it == s.values.end() ? fallback : it->second;
}

bool Apply(Settings& s, const std::string& line) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) {
        return false;
    }
    const std::string name = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    const auto colon = value.find(':');
    if (name == "account" || name == "host") {
        if (colon == std::string::npos)
            return false;
        const std::string user = value.substr(0, colon);
        if (name == "account")
            s.passwords[user] = value.substr(colon + 1);
        else
            s.hosts[user].push_back(value.substr(colon + 1));
    } else {
        s.values[name] = value;
    }
    return true;
}

std::string RandomHex(int bytes) {
    std::vector<unsigned char> buffer(static_cast<std::size_t>(bytes));
    RAND_bytes(buffer.data(), bytes);
    std::string out;
    char two[3];
    for (unsigned char b : buffer) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

std::map<std::string, std::string> ParseForm(const std::string& body) {
    std::map<std::string, std::string> form;
    std::size_t start = 0;
    while (start <= body.size()) {
        auto end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string item = body.substr(start, end - start);
        const auto eq = item.find('=');
        if (eq != std::string::npos)
            form[item.substr(0, eq)] = item.substr(eq + 1);
        start = end + 1;
    }
    return form;
}

bool IsAddress(const std::string& text) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

class Service {
public:
    explicit Service(Settings settings) : settings_(std::move(settings)) {}

    void HandleUpdate(const httplib::Request& req, httplib::Response& res) {
        std::string user;
        if (!Authenticated(req, user)) {
            Challenge(res, req.has_header("Authorization") ? "ERROR: bad login\n" : "");
            return;
        }
        const auto form = ParseForm(req.body);
        auto hn = form.find("hn");
        auto ip = form.find("IP");
        std::string host = hn == form.end() ? std::string{} : hn->second;
        const auto& hosts = settings_.hosts[user];
        if (host == "-" && !hosts.empty()) {
            host = hosts.front();
        }
        if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) {
            res.set_content("ERROR: unknown host '" + host + "'\n", "text/plain");
            return;
        }
        std::string address = ip == form.end() ? req.remote_addr : ip->second;
        while (!address.empty() &&
               (address.back() == '\n' || address.back() == '\r' || address.back() == ' ')) {
            address.pop_back();  // a script's output ends in a line break
        }
        if (!IsAddress(address)) {
            res.set_content("ERROR: malformed address '" + address + "'\n", "text/plain");
            return;
        }
        Record(user, host, address);
        res.set_content("OK " + host + " " + address + "\n", "text/plain");
    }

    void HandleEcho(const httplib::Request& req, httplib::Response& res) {
        std::ifstream in(Get(settings_, "echo"), std::ios::binary);
        if (!in) {
            res.set_content(req.remote_addr, "text/plain");
            return;
        }
        std::stringstream body;
        body << in.rdbuf();
        res.set_content(body.str(), "text/plain");
    }

private:
    bool Authenticated(const httplib::Request& req, std::string& user) {
        auto fields = ParseDigestHeader(req.get_header_value("Authorization"));
        user = fields["username"];
        auto account = settings_.passwords.find(user);
        if (account == settings_.passwords.end() || fields["qop"] != "auth" ||
            fields["uri"] != req.target || fields["realm"] != kRealm) {
            return false;
        }
        {
            std::lock_guard lock(mutex_);
            if (!nonces_.contains(fields["nonce"]))
                return false;
        }
        return fields["response"] ==
               ExpectedDigestResponse(user, kRealm, account->second, req.method, fields);
    }

    void Challenge(httplib::Response& res, const std::string& body) {
        const std::string nonce = RandomHex(16);
        {
            std::lock_guard lock(mutex_);
            nonces_.insert(nonce);
        }
        res.status = 401;
        res.set_header("WWW-Authenticate", std::string("Digest realm=\"") + kRealm +
                                               "\", qop=\"auth\", algorithm=MD5, nonce=\"" + nonce +
                                               "\", opaque=\"" + RandomHex(8) + "\"");
        res.set_content(body, "text/plain");
    }

    void Record(const std::string& user, const std::string& host, const std::string& address) {
        std::lock_guard lock(mutex_);
        const std::time_t now = std::time(nullptr);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
        const std::string line =
            std::string(stamp) + "\t" + user + "\t" + host + "\t" + address + "\n";
        std::ofstream(Get(settings_, "record", "updates.log"), std::ios::app) << line << std::flush;
        std::cout << "update accepted: " << line << std::flush;
    }

    Settings settings_;
    std::mutex mutex_;
    std::set<std::string> nonces_;
};

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--config" && i + 1 < argc) {
            std::ifstream in(argv[++i]);
            if (!in) {
                std::cerr << "cannot read " << argv[i] << "\n";
                return 2;
            }
            for (std::string line; std::getline(in, line);) {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (line.empty() || line[0] == '#')
                    continue;
                if (!Apply(settings, line)) {
                    std::cerr << "bad line in " << argv[i] << ": " << line << "\n";
                    return 2;
                }
            }
        } else if (!arg.starts_with("--") || !Apply(settings, arg.substr(2))) {
            std::cerr << "usage: ddns-service [--config FILE] [--name=value ...]\n";
            return 2;
        }
    }

    Service service(settings);
    httplib::Server http;
    httplib::SSLServer https(Get(settings, "cert").c_str(), Get(settings, "key").c_str());
    if (!https.is_valid()) {
        std::cerr << "cannot load the certificate or key\n";
        return 2;
    }
    http.Get("/c/", [&](const auto& req, auto& res) { service.HandleEcho(req, res); });
    https.Post("/u/", [&](const auto& req, auto& res) { service.HandleUpdate(req, res); });

    const std::string bind = Get(settings, "bind", "127.0.0.1");
    auto listen = [&](httplib::Server& server, const std::string& portText) {
        const int port = std::stoi(portText);
        if (port == 0)
            return server.bind_to_any_port(bind.c_str());
        return server.bind_to_port(bind.c_str(), port) ? port : -1;
    };
    const int httpPort = listen(http, Get(settings, "http_port", "0"));
    const int httpsPort = listen(https, Get(settings, "https_port", "0"));
    if (httpPort <= 0 || httpsPort <= 0) {
        std::cerr << "cannot listen on " << bind << "\n";
        return 2;
    }
    std::thread httpThread([&] { http.listen_after_bind(); });
    std::cout << "ddns-service: echo http://" << bind << ":" << httpPort << "/c/, updates https://"
              << bind << ":" << httpsPort << "/u/" << std::endl;
    if (const std::string ready = Get(settings, "ready"); !ready.empty()) {
        const std::string temp = ready + ".tmp";
        std::ofstream(temp) << "http=" << httpPort << " https=" << httpsPort << "\n";
        std::rename(temp.c_str(), ready.c_str());
    }
    https.listen_after_bind();
    http.stop();
    httpThread.join();
    return 0;
}
