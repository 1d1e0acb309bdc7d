// The address echo's cookies, kept and sent back by the rules of domain, path and secure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ddns {

// Cookies that answers set, kept in memory for the run and sent back where they apply
// (host or domain, path, secure only over https). Expiry dates are not kept: every cookie
// lives until the program ends, unless an answer removes it with Max-Age 0 or less.
class CookieJar {
public:
    // Takes one Set-Cookie or Set-Cookie2 header value of an answer to `host` for `path`.
    void Store(std::string_view header, const std::string& host, const std::string& path);
    // The Cookie header value for a request, or empty text when no cookie applies.
    std::string HeaderFor(const std::string& host, const std::string& path, bool secure) const;

private:
    struct Cookie {
        std::string name, value, domain, path;
        bool hostOnly = true;
        bool secure = false;
    };
    std::vector<Cookie> cookies_;
};

}  // namespace ddns
