/*
 * Starts the local DDNS service as a child process for tests and ends it again. The two sides meet
 * in one temporary folder: the service writes its ports to the ready file and accepted updates to
 * the updates file. The first start learns the ports, and later starts pass them back, so URLs
 * handed out earlier stay valid across Stop and Start.
 */
#include "integration/local_service.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ddns::test {

LocalService::LocalService(const std::vector<std::string>& extraArgs) {
    const std::string ca = dir_ / "ca";
    if (std::system(("'" + std::string(DDNS_SOURCE_DIR) + "/tools/make-test-ca.sh' '" + ca + "'")
                        .c_str()) != 0) {
        throw std::runtime_error("cannot make the test certificate authority");
    }
    ::setenv("CURL_CA_BUNDLE", (ca + "/ca.pem").c_str(), 1);
    args_ = {DDNS_SERVICE,
             "--cert=" + ca + "/server.pem",
             "--key=" + ca + "/server.key",
             "--record=" + dir_ / "updates",
             "--ready=" + dir_ / "ready",
             "--echo=" + dir_ / "echo"};
    args_.insert(args_.end(), extraArgs.begin(), extraArgs.end());
    Start();
}

void LocalService::Start() {
    std::vector<std::string> args = args_;
    if (httpPort_ != 0) {
        args.push_back("--http_port=" + std::to_string(httpPort_));
        args.push_back("--https_port=" + std::to_string(httpsPort_));
    }
    ::unlink((dir_ / "ready").c_str());
    // The old ready file is removed before the fork; otherwise the loop below could take the
    // previous run's file as a sign that this one is up.
    pid_ = ::fork();
    if (pid_ == 0) {
        // The pointers refer to the strings in args, which must stay unchanged until execv; the
        // list has to end in a null pointer.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::freopen("/dev/null", "w", stdout)) {
            ::execv(argv[0], argv.data());
        }
        ::_exit(127);
    }
    // Up to 500 tries 10 ms apart, so about 5 s before giving up.
    for (int i = 0; i < 500; ++i) {
        std::istringstream ready(ReadFile(dir_ / "ready"));
        std::string http, https;
        if (ready >> http >> https) {
            httpPort_ = std::stoi(http.substr(5));
            httpsPort_ = std::stoi(https.substr(6));
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("the local service did not start");
}

// Waiting for the child means its ports are closed on return. Resetting the pid turns a second
// call, such as the destructor's, into a no-op.
void LocalService::Stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

LocalService::~LocalService() {
    Stop();
}

std::vector<std::string> LocalService::Updates() const {
    std::vector<std::string> updates;
    std::istringstream in(ReadFile(dir_ / "updates"));
    for (std::string line; std::getline(in, line);) {
        // A line without a tab is kept whole, since npos + 1 wraps to 0.
        updates.push_back(line.substr(line.find('\t') + 1));  // without the time
    }
    return updates;
}

}  // namespace ddns::test
