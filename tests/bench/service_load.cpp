// A load generator for the update service: THREADS kept-alive connections, each sending updates
// for its share of the accounts. Prints the rate and the latency of a whole update.
// Usage: service_load digest|router HOST PORT CA_FILE ACCOUNTS ROUNDS THREADS
//        service_load digest-for HOST PORT CA_FILE ACCOUNTS SECONDS THREADS FIRST_ROUND
//   account N is "loadN" with password "pass-N" and host "loadN.dyn.test".
//   digest: "/u/" through the whole digest login (challenge, then the signed request) per
//           update, every update a new address. The last address each host was given goes to
//           standard error as "host address" lines, so the caller can confirm them in DNS.
//   digest-for: the digest updates of rounds FIRST_ROUND on until SECONDS have passed, for a
//           benchmark's slice; prints "slice UPDATES OK SECONDS NEXT_ROUND" alone.
//   router: "/nic/update" with Basic login, as routers repeat it every few minutes: the same
//           address each round. A first round of ROUNDS 1 is every router's first login.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string AddressOf(int account, int round) {
    return "10." + std::to_string(round % 250) + "." + std::to_string(account / 250) + "." +
           std::to_string(account % 250 + 1);
}

struct Load {
    bool router = false;
    std::string host;
    int port = 0;
    std::string ca;
    int accounts = 0;
    int threads = 0;
};

// Rounds [first, last) of updates, until `until` when given; true when every answer was the one
// expected. A slice prints its counts alone.
bool Run(const Load& load, int first, int last, const char* label,
         std::optional<std::chrono::steady_clock::time_point> until = std::nullopt) {
    std::atomic<int> nextRound{first};
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(load.threads));
    std::atomic<int> failures{0};
    std::mutex printing;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < load.threads; ++t) {
        workers.emplace_back([&, t] {
            httplib::SSLClient client(load.host, load.port);
            client.set_ca_cert_path(load.ca.c_str());
            client.enable_server_certificate_verification(true);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            for (int round = first; round < last; ++round) {
                if (until && std::chrono::steady_clock::now() >= *until)
                    break;
                for (int expected = nextRound.load();
                     expected < round + 1 &&
                     !nextRound.compare_exchange_weak(expected, round + 1);) {
                }
                for (int a = t; a < load.accounts; a += load.threads) {
                    const std::string name = "load" + std::to_string(a);
                    const std::string password = "pass-" + std::to_string(a);
                    const std::string host = name + ".dyn.test";
                    const auto begin = std::chrono::steady_clock::now();
                    std::string address;
                    if (load.router) {
                        address = AddressOf(a, 249);  // apart from the digest rounds'
                        client.set_basic_auth(name, password);
                    } else {
                        address = AddressOf(a, round);
                        client.set_digest_auth(name, password);
                    }
                    const httplib::Result result =
                        load.router
                            ? client.Get("/nic/update?hostname=" + host + "&myip=" + address)
                            : client.Post("/u/", "hn=-&IP=" + address,
                                          "application/x-www-form-urlencoded");
                    // A router's first update may find its address in DNS already.
                    std::string expected = "OK " + host + " " + address + "\n";
                    if (load.router)
                        expected =
                            (result && result->body.starts_with("good ") ? "good " : "nochg ") +
                            address + "\n";
                    const auto end = std::chrono::steady_clock::now();
                    latencies[static_cast<std::size_t>(t)].push_back(
                        std::chrono::duration<double, std::milli>(end - begin).count());
                    if (!result || result->body != expected) {
                        ++failures;
                        std::lock_guard lock(printing);
                        std::cout << "failed: " << name << " "
                                  << (result ? result->body : httplib::to_string(result.error()))
                                  << "\n";
                    }
                }
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (until) {
        std::size_t updates = 0;
        for (const auto& part : latencies)
            updates += part.size();
        std::printf("slice %zu %zu %.3f %d\n", updates,
                    updates - static_cast<std::size_t>(failures), seconds, nextRound.load());
        return failures == 0;
    }
    std::vector<double> all;
    for (const auto& part : latencies)
        all.insert(all.end(), part.begin(), part.end());
    std::sort(all.begin(), all.end());
    auto at = [&](double q) {
        return all[static_cast<std::size_t>(q * static_cast<double>(all.size() - 1))];
    };
    std::printf(
        "%s: %zu updates in %.2f s = %.0f updates/s; latency median %.2f ms, "
        "99th percentile %.2f ms; %d failed\n",
        label, all.size(), seconds, static_cast<double>(all.size()) / seconds, at(0.5), at(0.99),
        failures.load());
    std::fflush(stdout);
    return failures == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc >= 2 ? argv[1] : "";
    if (!((mode == "digest" || mode == "router") && argc == 8) &&
        !(mode == "digest-for" && argc == 9)) {
        std::cerr << "usage: service_load digest|router HOST PORT CA_FILE ACCOUNTS ROUNDS "
                     "THREADS\n       service_load digest-for HOST PORT CA_FILE ACCOUNTS SECONDS "
                     "THREADS FIRST_ROUND\n";
        return 2;
    }
    Load load;
    load.router = mode == "router";
    load.host = argv[2];
    load.port = std::stoi(argv[3]);
    load.ca = argv[4];
    load.accounts = std::stoi(argv[5]);
    const int rounds = std::stoi(argv[6]);
    load.threads = std::stoi(argv[7]);
    if (mode == "digest-for") {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(rounds);
        return Run(load, std::stoi(argv[8]), INT_MAX, "slice", until) ? 0 : 1;
    }
    if (load.router)
        return Run(load, 0, rounds,
                   rounds == 1 ? "routers' first logins" : "routers repeating their login")
                   ? 0
                   : 1;
    const bool ok = Run(load, 0, rounds, "service");
    for (int a = 0; a < load.accounts; ++a)
        std::cerr << "load" << a << ".dyn.test " << AddressOf(a, rounds - 1) << "\n";
    return ok ? 0 : 1;
}
