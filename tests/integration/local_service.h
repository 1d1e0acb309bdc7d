#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "integration/temp_dir.h"

namespace ddns::test {

// The local DDNS service, started for a test with its own certificate authority, which this
// process and its children trust through CURL_CA_BUNDLE.
class LocalService {
public:
    explicit LocalService(const std::vector<std::string>& extraArgs);
    ~LocalService();
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    std::string EchoUrl() const { return "http://127.0.0.1:" + std::to_string(httpPort_) + "/c/"; }
    std::string UpdateUrl() const {
        return "https://127.0.0.1:" + std::to_string(httpsPort_) + "/u/";
    }
    // From now on the address echo answers `body` instead of the caller's address.
    void SetEcho(const std::string& body) const { WriteFile(dir_ / "echo", body); }
    // Ends the service, so its ports are closed, and starts it again on the same ports.
    void Stop();
    void Start();
    // The accepted updates, one "user<TAB>host<TAB>address" each.
    std::vector<std::string> Updates() const;
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    std::vector<std::string> args_;
    pid_t pid_ = -1;
    int httpPort_ = 0;
    int httpsPort_ = 0;
};

}  // namespace ddns::test
