/*
 * Checks the sums of a digest login and the readers of its header and algorithm names against
 * fixed text. A response takes two steps: DigestHa1 works on user, realm and password, and
 * ExpectedDigestResponse joins its result with the method and the fields of the header.
 */
#include "lib/digest.h"

#include <gtest/gtest.h>

namespace ddns::server {
namespace {

// The worked example of RFC 7616, section 3.9.1, in both algorithms.
TEST(Digest, TheRfc7616ExampleGivesItsResponses) {
    // The map has the type ParseDigestHeader returns, so the fields of a parsed header can go into
    // the sum as they are.
    const std::map<std::string, std::string> fields{
        {"uri", "/dir/index.html"},
        {"nonce", "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v"},
        {"nc", "00000001"},
        {"cnonce", "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ"},
        {"qop", "auth"}};
    const std::pair<DigestAlgorithm, const char*> cases[] = {
        {DigestAlgorithm::Md5, "8ca523f5e9506fed4657c9700eebdbec"},
        {DigestAlgorithm::Sha256,
         "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"}};
    for (const auto& [algorithm, expected] : cases) {
        const std::string ha1 =
            DigestHa1(algorithm, "Mufasa", "http-auth@example.org", "Circle of Life");
        EXPECT_EQ(ExpectedDigestResponse(algorithm, ha1, "GET", fields), expected)
            << DigestAlgorithmName(algorithm);
    }
}

TEST(Digest, TheHeaderIsReadWithQuotesEscapesAndBareValues) {
    // The comma inside "r, s" does not end a field, the name Realm is stored as realm, and blanks
    // around a comma are dropped.
    auto fields = ParseDigestHeader(
        R"(Digest username="a\"b", Realm="r, s",nc=00000001 , qop=auth, uri="/u/")");
    EXPECT_EQ(fields["username"], "a\"b");
    EXPECT_EQ(fields["realm"], "r, s");
    EXPECT_EQ(fields["nc"], "00000001");
    EXPECT_EQ(fields["qop"], "auth");
    EXPECT_EQ(fields["uri"], "/u/");
    EXPECT_TRUE(ParseDigestHeader("Basic ZGVtbzpkZW1v").empty());
    // The scheme must match as a whole word; a prefix is not enough.
    EXPECT_TRUE(ParseDigestHeader("Digestive x=1").empty());
}

TEST(Digest, AlgorithmNamesAreReadWithoutRegardToCase) {
    EXPECT_EQ(DigestAlgorithmFromName("sha-256"), DigestAlgorithm::Sha256);
    EXPECT_EQ(DigestAlgorithmFromName("MD5"), DigestAlgorithm::Md5);
    EXPECT_FALSE(DigestAlgorithmFromName("MD5-sess"));
    EXPECT_FALSE(DigestAlgorithmFromName("SHA-512-256"));
}

}  // namespace
}  // namespace ddns::server
