/*
 * Writes small configuration files and loads them through ServerConfig::Load, checking the values
 * taken and the words of each refusal. The fixture keeps one directory with a TSIG key file and
 * one configuration file. Load rewrites that file as a fixed set of required lines followed by the
 * lines of the test, and Refusal turns the exception of a bad line into text that can be compared.
 */
#include "lib/server_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace ddns::server {
namespace {

namespace fs = std::filesystem;

class ServerConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number keeps test programs that run at the same moment out of each other's
        // files.
        dir_ = fs::temp_directory_path() / ("server-config-test-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        path_ = (dir_ / "server.conf").string();
        // Loading reads this file too, so it must exist before the first Load. The stream is a
        // temporary and closes at the end of the statement, which puts the text on disk.
        std::ofstream(dir_ / "tsig.key")
            << "key \"ddns-key\" {\n\talgorithm hmac-sha256;\n\tsecret \"YQ==\";\n};\n";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // What every file needs, then `more`.
    ServerConfig Load(const std::string& more = "") {
        // The old content is cut off, so lines from an earlier Load do not linger. The stream has
        // closed by the time the file is read below.
        std::ofstream(path_, std::ios::trunc)
            << "certificate=/c.pem\nprivate_key=/k.pem\ndns_server=127.0.0.1\n"
               "zones=dyn.example\ntsig_key_file="
            << (dir_ / "tsig.key").string() << "\n"
            << more;
        return ServerConfig::Load(path_);
    }
    // Why `more` is refused.
    std::string Refusal(const std::string& more) {
        try {
            Load(more);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        // Refusals begin with the file's path, so this word cannot pass for one when a line is
        // accepted by mistake.
        return "taken";
    }

    fs::path dir_;
    std::string path_;
};

TEST_F(ServerConfigTest, EverySettingIsTakenAndTheRestKeepTheirDefaults) {
    // With only the required lines present, what is read here are the defaults, and the key's name
    // shows that the key file was read as well.
    const ServerConfig defaults = Load();
    EXPECT_EQ(defaults.listen.httpPort, 80);
    EXPECT_EQ(defaults.listen.threads, 16);
    EXPECT_EQ(defaults.dns.ttl, 60u);
    EXPECT_EQ(defaults.service.updates.limit, 30);
    EXPECT_EQ(defaults.dns.key.name, "ddns-key.");

    // The four limits have different numbers, 5/60 to 8/63, so a rule stored in the wrong member
    // would show. The zones line comes after the one Load writes, and the checks below expect the
    // later one to count.
    const ServerConfig c = Load(
        "listen=127.0.0.1,::1\nhttp_port=8080\nhttps_port=8443\nthreads=4\n"
        "max_connections=100\nconnections_per_address=3\nrequest_timeout=7\nproxy_protocol=on\n"
        "operator_address=\noperator_port=0\ncredential_cache=0\nrealm=home\n"
        "digest_algorithms=MD5\ntrusted_proxies=10.0.0.0/8\nupdate_limit=5/60\n"
        "echo_limit=6/61\nlogin_failure_limit=7/62\nsource_failure_limit=8/63\n"
        "nonce_lifetime=30\naccounts=/a\nredis=127.0.0.1:6390\ndns_port=5353\n"
        "dns_timeout=9\nzones=Dyn.Example,other.example:300\nttl=120\n");
    EXPECT_THAT(c.listen.addresses, ::testing::ElementsAre("127.0.0.1", "::1"));
    EXPECT_EQ(c.listen.httpPort, 8080);
    EXPECT_EQ(c.listen.httpsPort, 8443);
    EXPECT_EQ(c.listen.certificate, "/c.pem");
    EXPECT_EQ(c.listen.privateKey, "/k.pem");
    EXPECT_EQ(c.listen.threads, 4);
    EXPECT_EQ(c.listen.maxConnections, 100);
    EXPECT_EQ(c.listen.connectionsPerSource, 3);
    EXPECT_EQ(c.listen.requestTimeout, std::chrono::seconds(7));
    EXPECT_TRUE(c.listen.proxyProtocol);
    // An empty operator address is accepted, while an empty listen line is refused in the next
    // test.
    EXPECT_EQ(c.listen.operatorAddress, "");
    EXPECT_EQ(c.listen.operatorPort, 0);
    EXPECT_EQ(c.service.credentialLifetime, std::chrono::seconds(0));
    EXPECT_EQ(c.service.realm, "home");
    EXPECT_THAT(c.service.algorithms, ::testing::ElementsAre(DigestAlgorithm::Md5));
    EXPECT_TRUE(c.service.proxies.Contains("10.1.2.3"));
    EXPECT_FALSE(c.service.proxies.Contains("192.0.2.1"));
    EXPECT_EQ(c.service.updates.limit, 5);
    EXPECT_EQ(c.service.updates.window, std::chrono::seconds(60));
    EXPECT_EQ(c.service.echoes.limit, 6);
    EXPECT_EQ(c.service.loginFailures.limit, 7);
    EXPECT_EQ(c.service.sourceFailures.window, std::chrono::seconds(63));
    EXPECT_EQ(c.service.nonceLifetime, std::chrono::seconds(30));
    EXPECT_EQ(c.accountsPath, "/a");
    EXPECT_EQ(c.redis, "127.0.0.1:6390");
    EXPECT_EQ(c.dns.server, "127.0.0.1");
    EXPECT_EQ(c.dns.port, 5353);
    EXPECT_EQ(c.dns.timeout, std::chrono::seconds(9));
    // Zone names are stored in small letters and without the ":300", which goes into zoneTtls
    // under the same name.
    EXPECT_THAT(c.dns.zones, ::testing::ElementsAre("dyn.example", "other.example"));
    EXPECT_EQ(c.dns.zoneTtls.at("other.example"), 300u);
    // A zone without a number of its own gets no entry, not a copy of the general ttl.
    EXPECT_FALSE(c.dns.zoneTtls.contains("dyn.example"));
    EXPECT_EQ(c.dns.ttl, 120u);
}

// A bad line names the file, the line and why; a missing setting names itself.
TEST_F(ServerConfigTest, ABadValueAnUnknownNameAndAMissingSettingAreNamed) {
    const std::string file = path_ + ": ";
    // Each refusal starts with the line as it was written. Several values stand just past a limit:
    // 65536 after the last port, 86401 after the number of seconds in a day.
    const std::pair<const char*, std::string> cases[] = {
        {"http_port=65536\n", "http_port=65536: "},
        {"threads=0\n", "threads=0: "},
        {"listen=\n", "listen=: expected IPv4 or IPv6 addresses"},
        {"listen=localhost\n", "listen=localhost: expected IPv4 or IPv6 addresses"},
        {"proxy_protocol=yes\n", "proxy_protocol=yes: expected on or off"},
        {"operator_address=x\n", "operator_address=x: expected an IPv4 or IPv6 address"},
        {"realm=a:b\n", "realm=a:b: a realm is not empty"},
        {"digest_algorithms=SHA-1\n", "digest_algorithms=SHA-1: 'SHA-1' is neither"},
        {"trusted_proxies=nowhere\n", "trusted_proxies=nowhere: expected addresses"},
        {"update_limit=30\n", "update_limit=30: expected COUNT/SECONDS"},
        {"redis=6379\n", "redis=6379: expected HOST:PORT"},
        {"dns_server=ns.example\n", "dns_server=ns.example: expected the DNS server's"},
        {"zones=x\n", "zones=x: 'x' is not a zone name"},
        {"ttl=86401\n", "ttl=86401: "},
        {"colour=blue\n", "colour=blue: unknown setting"},
    };
    // The required lines come first and are good, so the refusal can only come from the line under
    // test.
    for (const auto& [line, said] : cases)
        EXPECT_THAT(Refusal(line), ::testing::StartsWith(file + said)) << line;

    // Several required settings are missing from this file, and the message names private_key
    // alone.
    std::ofstream(path_, std::ios::trunc) << "certificate=/c.pem\n";
    // The inner block checks the message and throws again, so that the outer check still sees the
    // exception. Without that outer check a Load that succeeded would pass unnoticed.
    EXPECT_THROW(
        {
            try {
                ServerConfig::Load(path_);
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), file + "the setting private_key is missing");
                throw;
            }
        },
        std::runtime_error);
}

}  // namespace
}  // namespace ddns::server
