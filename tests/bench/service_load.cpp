// A load generator for the update service: THREADS connections, each posting updates for its
// share of the accounts through the whole digest login (challenge, then the signed request) per
// update, every update a new address. Prints the rate and the latency of a whole update.
// Usage: service_load HOST PORT CA_FILE ACCOUNTS UPDATES_PER_ACCOUNT THREADS
//   account N is "loadN" with password "pass-N" and host "loadN.dyn.test".
// The last address each host was given goes to standard error as "host address" lines, so the
// caller can confirm them in DNS.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string AddressOf(int account, int round) {
    return "10." + std::to_string(round % 250) + "." + std::to_string(account / 250) + "." +
           std::to_string(account % 250 + 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::cerr << "usage: service_load HOST PORT CA_FILE ACCOUNTS UPDATES_PER_ACCOUNT THREADS\n";
        return 2;
    }
    const std::string host = argv[1];
    const int port = std::stoi(argv[2]);
    const std::string ca = argv[3];
    const int accounts = std::stoi(argv[4]);
    const int rounds = std::stoi(argv[5]);
    const int threads = std::stoi(argv[6]);

    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(threads));
    std::atomic<int> failures{0};
    std::mutex printing;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            httplib::SSLClient client(host, port);
            client.set_ca_cert_path(ca.c_str());
            client.enable_server_certificate_verification(true);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            for (int round = 0; round < rounds; ++round) {
                for (int a = t; a < accounts; a += threads) {
                    const std::string name = "load" + std::to_string(a);
                    const std::string address = AddressOf(a, round);
                    client.set_digest_auth(name.c_str(), ("pass-" + std::to_string(a)).c_str());
                    const auto begin = std::chrono::steady_clock::now();
                    auto result = client.Post("/u/", "hn=-&IP=" + address,
                                              "application/x-www-form-urlencoded");
                    const auto end = std::chrono::steady_clock::now();
                    latencies[static_cast<std::size_t>(t)].push_back(
                        std::chrono::duration<double, std::milli>(end - begin).count());
                    const std::string expected = "OK " + name + ".dyn.test " + address + "\n";
                    if (!result || result->body != expected) {
                        ++failures;
                        std::lock_guard lock(printing);
                        std::cerr << "failed: " << name << " "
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

    std::vector<double> all;
    for (const auto& part : latencies)
        all.insert(all.end(), part.begin(), part.end());
    std::sort(all.begin(), all.end());
    auto at = [&](double q) {
        return all[static_cast<std::size_t>(q * static_cast<double>(all.size() - 1))];
    };
    std::printf(
        "service: %zu updates in %.2f s = %.0f updates/s; latency median %.2f ms, "
        "99th percentile %.2f ms; %d failed\n",
        all.size(), seconds, static_cast<double>(all.size()) / seconds, at(0.5), at(0.99),
        failures.load());
    for (int a = 0; a < accounts; ++a)
        std::cerr << "load" << a << ".dyn.test " << AddressOf(a, rounds - 1) << "\n";
    return failures ? 1 : 0;
}
