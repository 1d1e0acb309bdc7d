// The address echo's cookies, kept and sent back by the rules of domain, path and secure.
#include "core/cookie_jar.h"

#include "common/ascii_text.h"

#include <algorithm>
#include <charconv>

namespace ddns {
namespace {

// Turns Set-Cookie values into entries of an in-memory list and builds a request's Cookie header
// from that list. Store fills a fresh cookie item by item, settles its domain and path once all
// attributes are read, then replaces the entry with the same name, domain and path. HeaderFor
// picks entries by host, path and secure. Both lower the host's case before comparing, because
// domains are stored in lower case.
bool DomainMatches(const std::string& host, const std::string& domain) {
    return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                              host[host.size() - domain.size() - 1] == '.');
}

// A prefix counts only up to a slash: /nic covers /nic/update but not /nicer. The index stays in
// range, since a request path that starts with the cookie path and differs from it is longer.
bool PathMatches(const std::string& requestPath, const std::string& cookiePath) {
    return requestPath == cookiePath ||
           (requestPath.starts_with(cookiePath) &&
            (cookiePath.ends_with('/') || requestPath[cookiePath.size()] == '/'));
}

// /nic/update gives /nic; /checkip gives /, because its last slash is at 0.
std::string DefaultPath(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace

void CookieJar::Store(std::string_view header, const std::string& host, const std::string& path) {
    Cookie cookie;
    bool remove = false;
    std::size_t start = 0;
    for (bool first = true; start <= header.size(); first = false) {
        auto end = header.find(';', start);
        if (end == std::string_view::npos)
            end = header.size();
        const std::string_view item = TrimBlanks(header.substr(start, end - start));
        start = end + 1;
        const auto eq = item.find('=');
        const std::string_view name = TrimBlanks(item.substr(0, eq));
        const std::string_view value =
            eq == std::string_view::npos ? "" : TrimBlanks(item.substr(eq + 1));
        if (first) {
            if (eq == std::string_view::npos || name.empty()) {
                return;
            }
            cookie.name = name;
            cookie.value = value;
            continue;
        }
        const std::string attribute = LowerAscii(name);
        if (attribute == "domain" && !value.empty()) {
            std::string domain = LowerAscii(value);
            if (domain.front() == '.')
                domain.erase(0, 1);
            if (!DomainMatches(LowerAscii(host), domain)) {
                return;  // a cookie for another site
            }
            cookie.domain = domain;
            cookie.hostOnly = false;
        } else if (attribute == "path" && value.starts_with('/')) {
            cookie.path = value;
        } else if (attribute == "secure") {
            cookie.secure = true;
        } else if (attribute == "max-age") {
            long seconds = 0;
            const auto [ptr, ec] =
                std::from_chars(value.data(), value.data() + value.size(), seconds);
            // Only a whole number counts: 0 and -1 remove, while 10x or a number too large for
            // long leaves the cookie kept.
            remove = ec == std::errc{} && ptr == value.data() + value.size() && seconds <= 0;
        }
    }
    if (cookie.hostOnly)
        cookie.domain = LowerAscii(host);
    if (cookie.path.empty())
        cookie.path = DefaultPath(path);

    // Removal needs the same name, domain and path as the stored cookie. A replaced cookie goes to
    // the end of the list, so HeaderFor treats it as newest.
    std::erase_if(cookies_, [&](const Cookie& c) {
        return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
    });
    if (!remove) {
        cookies_.push_back(std::move(cookie));
    }
}

std::string CookieJar::HeaderFor(const std::string& host, const std::string& path,
                                 bool secure) const {
    std::vector<const Cookie*> matching;
    const std::string lowerHost = LowerAscii(host);
    for (const auto& c : cookies_) {
        const bool hostOk = c.hostOnly ? lowerHost == c.domain : DomainMatches(lowerHost, c.domain);
        if (hostOk && PathMatches(path, c.path) && (secure || !c.secure)) {
            matching.push_back(&c);
        }
    }
    // Longer paths first; stable, so older cookies come before newer ones.
    std::stable_sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
        return a->path.size() > b->path.size();
    });
    std::string out;
    for (const Cookie* c : matching) {
        if (!out.empty())
            out += "; ";
        out += c->name + "=" + c->value;
    }
    return out;
}

}  // namespace ddns
