/*
 * Checks which stored cookies CookieJar puts into the header for a given host, path and kind of
 * connection. Store takes the text of a cookie with the host and path it came from; HeaderFor
 * joins the matching ones with "; ". The tests look only at that header, so a refused or removed
 * cookie shows up as one that is absent from it.
 */
#include "core/cookie_jar.h"

#include <gtest/gtest.h>

namespace ddns {
namespace {

TEST(CookieJar, ACookieGoesBackOnlyWhereItsDomainPathAndSecureRulesAllow) {
    CookieJar jar;
    jar.Store("host=1", "Echo.Example", "/c/index");                     // host only, path /c
    jar.Store("dom=2; Domain=.example; Path=/", "echo.example", "/c/");  // the whole domain
    jar.Store("sec=3; Secure; Path=/", "echo.example", "/c/");
    jar.Store("deep=4; Path=/c/deeper", "echo.example", "/c/");
    struct Case {
        const char* host;
        const char* path;
        bool secure;
        const char* header;
    };
    // Cookies with longer paths come first, and those with equal paths keep the order in which
    // they were stored, as dom and sec do. Host names match in any letter case.
    const Case cases[] = {
        {"echo.example", "/c/", false, "host=1; dom=2"},
        {"ECHO.example", "/c", false, "host=1; dom=2"},
        {"echo.example", "/c/", true, "host=1; dom=2; sec=3"},
        {"echo.example", "/c/deeper/x", false, "deep=4; host=1; dom=2"},  // longest path first
        {"echo.example", "/cx", false, "dom=2"},                          // /c does not cover /cx
        {"sub.echo.example", "/c/", false, "dom=2"},  // host-only stays on its host
        {"other.example", "/", false, "dom=2"},       // the domain's other hosts
        {"badexample", "/", false, ""},               // not a subdomain
        {"example.org", "/", false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(jar.HeaderFor(c.host, c.path, c.secure), c.header)
            << c.host << c.path << (c.secure ? " secure" : "");
}

TEST(CookieJar, AnotherSitesDomainAndNamelessCookiesAreRefused) {
    CookieJar jar;
    jar.Store("a=1; Domain=attacker.example", "echo.example", "/");
    // "echo.example" ends in "ho.example", but not after a dot, so comparing the endings alone
    // would wrongly accept it.
    jar.Store("b=2; Domain=ho.example", "echo.example", "/");  // a suffix, not a parent domain
    jar.Store("=3", "echo.example", "/");
    jar.Store("novalue", "echo.example", "/");
    // Asked as a secure connection, so an empty header cannot be due to the Secure rule.
    EXPECT_EQ(jar.HeaderFor("attacker.example", "/", true), "");
    EXPECT_EQ(jar.HeaderFor("ho.example", "/", true), "");
    EXPECT_EQ(jar.HeaderFor("echo.example", "/", true), "");
}

TEST(CookieJar, ASecondCookieReplacesTheFirstAndMaxAgeZeroRemovesIt) {
    CookieJar jar;
    jar.Store("s=old; Path=/", "echo.example", "/");
    // Same name, host and path, so the value is replaced instead of a second "s" being added.
    jar.Store("s=new; Path=/", "echo.example", "/");
    jar.Store("t=1; Path=/", "echo.example", "/");
    EXPECT_EQ(jar.HeaderFor("echo.example", "/", false), "s=new; t=1");
    // A negative age removes a cookie just as zero does, and the attribute's name is matched in
    // any letter case.
    for (const char* gone : {"s=x; Path=/; Max-Age=0", "t=x; Path=/; max-age=-5"})
        jar.Store(gone, "echo.example", "/");
    EXPECT_EQ(jar.HeaderFor("echo.example", "/", false), "");
    jar.Store("u=1; Path=/; Max-Age=oops", "echo.example", "/");  // not a number: kept
    jar.Store("v=1; Path=/; Max-Age=60", "echo.example", "/");
    EXPECT_EQ(jar.HeaderFor("echo.example", "/", false), "u=1; v=1");
}

}  // namespace
}  // namespace ddns
