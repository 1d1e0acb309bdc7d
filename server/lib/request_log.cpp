// The request log: one line a request, safe to read whatever the request held.
#include "lib/request_log.h"

#include <algorithm>
#include <ctime>

#include "lib/client_address.h"
#include "lib/printable.h"
#include "lib/service_types.h"

namespace ddns::server {
namespace {

// UTC, as the "Z" says. gmtime_r fills the caller's own `tm`, so threads that log at once share no
// buffer.
std::string Stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Spaces, '=' and quotes are not bare, since they delimit the fields of a line.
bool Bare(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view(".:/_,@+-").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

// An empty text becomes "" in quotes, so the position of a field is not lost. A text over `limit`
// is quoted even when all its characters are bare.
std::string LogValue(const std::string& text, std::size_t limit) {
    const bool bare = !text.empty() && text.size() <= limit &&
                      std::all_of(text.begin(), text.end(),
                                  [](char c) { return Bare(static_cast<unsigned char>(c)); });
    return bare ? text : "\"" + Printable(text, limit, "\"\\") + "\"";
}

std::string RequestLog::Line(const ServiceRequest& request, const ServiceResponse& response) {
    // The query is left out of the log; a target without '?' is kept whole.
    const std::string path = request.target.substr(0, request.target.find('?'));
    std::string line = LogValue(request.peer, 64) + " " + LogValue(request.method, 16) + " " +
                       LogValue(path, 100) + " " + std::to_string(response.status);
    auto add = [&](const char* name, const std::string& value, std::size_t limit) {
        if (!value.empty())
            line += std::string(" ") + name + "=" + LogValue(value, limit);
    };
    const LogFacts& facts = response.log;
    // The client is named only when it differs from the peer, as it would only repeat the line's
    // first field.
    if (facts.client != PlainAddress(request.peer))
        add("client", facts.client, 64);
    add("account", facts.account, 64);
    add("host", facts.hosts, 255);
    add("address", facts.address, 64);
    add("result", facts.result, 300);
    return line;
}

void RequestLog::Write(const ServiceRequest& request, const ServiceResponse& response) {
    // The line is built before the lock is taken, so threads wait for each other only while
    // writing, and lines do not mix.
    const std::string line = Stamp() + " " + Line(request, response) + "\n";
    std::lock_guard lock(mutex_);
    out_ << line << std::flush;
}

}  // namespace ddns::server
