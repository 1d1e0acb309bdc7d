// The request log: one line a request, safe to read whatever the request held.
#pragma once

#include <mutex>
#include <ostream>
#include <string>

namespace ddns::server {

struct ServiceRequest;
struct ServiceResponse;

// The request log: one line a request, with the time, the peer, the method, the path, the
// status and what the service learned. Safe to call from many threads at once.
class RequestLog {
public:
    explicit RequestLog(std::ostream& out) : out_(out) {}

    void Write(const ServiceRequest& request, const ServiceResponse& response);

    // The line without its time stamp.
    static std::string Line(const ServiceRequest& request, const ServiceResponse& response);

private:
    std::ostream& out_;
    std::mutex mutex_;
};

// A value of the log line that cannot pass for another field or another line: left bare when
// it holds only letters, digits and ".:/_,@+-", else in double quotes with '"', '\' and every
// byte outside printable ASCII as \xHH. Cut at `limit` bytes of the original, marked "...".
std::string LogValue(const std::string& text, std::size_t limit = 200);

}  // namespace ddns::server
