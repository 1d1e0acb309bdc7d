#include "lib/http_front.h"

#include <httplib.h>

#include <cctype>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "common/ascii_text.h"

namespace ddns::server {
namespace {

constexpr std::size_t kMaxBodyBytes = 64 * 1024;

// What the handler learned, for the logger that runs after it on the same thread.
thread_local LogFacts tFacts;

ServiceRequest FromHttplib(const httplib::Request& request) {
    ServiceRequest out;
    out.method = request.method;
    out.target = request.target;
    const auto question = request.target.find('?');
    if (question != std::string::npos)
        out.query = request.target.substr(question + 1);
    out.body = request.body;
    out.peer = request.remote_addr;
    for (const auto& [name, value] : request.headers) {
        out.headers.emplace(LowerAscii(name), value);  // the first of repeated headers counts
    }
    return out;
}

void ToHttplib(ServiceResponse response, httplib::Response& out) {
    out.status = response.status;
    std::string type = "text/plain";
    for (const auto& [name, value] : response.headers) {
        if (name == "Content-Type")
            type = value;
        else
            out.set_header(name, value);
    }
    out.set_content(response.body, type);
    tFacts = std::move(response.log);
}

std::string Stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace

HttpFront::HttpFront(UpdateService& service, const ListenSettings& settings, std::ostream& log,
                     Handler echo)
    : service_(service),
      settings_(settings),
      log_(log),
      echo_(echo ? std::move(echo)
                 : [this](const ServiceRequest& request) { return service_.Echo(request); }),
      http_(std::make_unique<httplib::Server>()) {}

HttpFront::~HttpFront() = default;

void HttpFront::Mount(httplib::Server& server, bool secure) {
    const auto threads = static_cast<std::size_t>(settings_.threads);
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_payload_max_length(kMaxBodyBytes);
    server.set_keep_alive_max_count(100);
    // The head and the body go out in two writes; without this the second waits for the
    // client's delayed acknowledgement, 40 ms on Linux, on every answer.
    server.set_tcp_nodelay(true);
    // The library's default on Linux is SO_REUSEPORT alone: another program of the same user
    // could then bind the port too and take a share of the logins, and a port that another
    // server left in TIME_WAIT could not be bound. SO_REUSEADDR is what a server wants.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.Get("/c/", [this](const httplib::Request& request, httplib::Response& response) {
        ToHttplib(echo_(FromHttplib(request)), response);
    });
    if (secure) {
        server.Post("/u/", [this](const httplib::Request& request, httplib::Response& response) {
            ToHttplib(service_.Update(FromHttplib(request)), response);
        });
        server.Get("/nic/update",
                   [this](const httplib::Request& request, httplib::Response& response) {
                       ToHttplib(service_.NicUpdate(FromHttplib(request)), response);
                   });
    }
    server.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
        LogFacts facts = std::move(tFacts);
        tFacts = {};
        std::string line = Stamp() + " " + Printable(request.remote_addr, 64) + " " +
                           Printable(request.method, 16) + " " + Printable(request.path, 100) +
                           " " + std::to_string(response.status);
        auto add = [&](const char* name, const std::string& value) {
            if (!value.empty())
                line += std::string(" ") + name + "=" + value;
        };
        if (facts.client != PlainAddress(request.remote_addr))
            add("client", facts.client);
        add("account", facts.account);
        add("host", facts.hosts);
        add("address", facts.address);
        add("result", facts.result);
        static std::mutex mutex;
        std::lock_guard lock(mutex);
        log_ << line << std::endl;
    });
}

void HttpFront::Bind() {
    https_ = std::make_unique<httplib::SSLServer>(settings_.certificate.c_str(),
                                                  settings_.privateKey.c_str());
    if (!https_->is_valid())
        throw std::runtime_error("cannot load the certificate " + settings_.certificate +
                                 " or its key " + settings_.privateKey);
    Mount(*http_, false);
    Mount(*https_, true);
    auto bind = [&](httplib::Server& server, int port) {
        const int bound = port == 0 ? server.bind_to_any_port(settings_.address)
                                    : (server.bind_to_port(settings_.address, port) ? port : -1);
        if (bound <= 0)
            throw std::runtime_error("cannot listen on " + settings_.address + " port " +
                                     std::to_string(port));
        return bound;
    };
    httpPort_ = bind(*http_, settings_.httpPort);
    httpsPort_ = bind(*https_, settings_.httpsPort);
}

void HttpFront::Serve() {
    std::thread plain([this] { http_->listen_after_bind(); });
    https_->listen_after_bind();
    http_->stop();
    plain.join();
}

void HttpFront::Stop() {
    https_->stop();
    http_->stop();
}

}  // namespace ddns::server
