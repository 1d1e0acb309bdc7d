// HTTP digest authentication (RFC 7616): the header, HA1 and the expected response.
#include "lib/digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cctype>

#include "common/ascii_text.h"

namespace ddns::server {

// Computes and parses what digest login needs, holding no state between calls. ParseDigestHeader
// turns the client's header into a map, from which ExpectedDigestResponse takes the fields it
// hashes together with a stored HA1 from DigestHa1. SameSecret can then compare the result with
// what the client sent. The algorithm must be the same for HA1 and response, since both go through
// HashHex.
const char* DigestAlgorithmName(DigestAlgorithm algorithm) {
    return algorithm == DigestAlgorithm::Sha256 ? "SHA-256" : "MD5";
}

std::optional<DigestAlgorithm> DigestAlgorithmFromName(const std::string& name) {
    const std::string lower = LowerAscii(name);
    if (lower == "md5")
        return DigestAlgorithm::Md5;
    if (lower == "sha-256")
        return DigestAlgorithm::Sha256;
    return std::nullopt;
}

// The digits are lower case, and this matters beyond display: HA1 and HA2 are hashed again as hex
// text, so other letters would give another response. MD5 gives 32 characters, SHA-256 gives 64.
std::string HashHex(DigestAlgorithm algorithm, const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length,
               algorithm == DigestAlgorithm::Sha256 ? EVP_sha256() : EVP_md5(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int k = 0; k < length; ++k) {
        out.push_back(kHex[digest[k] >> 4]);
        out.push_back(kHex[digest[k] & 0xF]);
    }
    return out;
}

std::string DigestHa1(DigestAlgorithm algorithm, const std::string& user, const std::string& realm,
                      const std::string& password) {
    return HashHex(algorithm, user + ":" + realm + ":" + password);
}

std::map<std::string, std::string> ParseDigestHeader(const std::string& header) {
    std::map<std::string, std::string> fields;
    std::size_t i = 0;
    auto skip = [&](const char* chars) {
        while (i < header.size() && std::string(chars).find(header[i]) != std::string::npos)
            ++i;
    };
    skip(" \t");
    // A header shorter than the scheme name just compares unequal, and the map stays empty.
    if (header.compare(i, 7, "Digest ") != 0) {
        return fields;
    }
    i += 7;
    while (i < header.size()) {
        skip(" \t,");
        std::string name;
        while (i < header.size() && header[i] != '=' && header[i] != ',') {
            name.push_back(
                static_cast<char>(std::tolower(static_cast<unsigned char>(header[i++]))));
        }
        // A name without "=" ends the parsing; the fields read before it are kept.
        if (i >= header.size() || header[i] != '=') {
            break;
        }
        ++i;
        std::string value;
        // Inside quotes a comma or "=" belongs to the value, and a backslash takes the next
        // character as it is: "a\"b" reads as a"b.
        if (i < header.size() && header[i] == '"') {
            for (++i; i < header.size() && header[i] != '"'; ++i) {
                if (header[i] == '\\' && i + 1 < header.size())
                    ++i;
                value.push_back(header[i]);
            }
            // Steps over the closing quote. Where it is missing, i ends one past the size, which
            // the loop conditions allow for.
            ++i;
        } else {
            while (i < header.size() && header[i] != ',')
                value.push_back(header[i++]);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.pop_back();
        }
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.pop_back();
        // A name given twice keeps its last value.
        fields[name] = value;
    }
    return fields;
}

std::string ExpectedDigestResponse(DigestAlgorithm algorithm, const std::string& ha1,
                                   const std::string& method,
                                   const std::map<std::string, std::string>& fields) {
    // A missing field counts as empty, so a response is still computed and simply differs from one
    // made with the field.
    auto field = [&](const char* name) {
        auto it = fields.find(name);
        return it == fields.end() ? std::string{} : it->second;
    };
    const std::string ha2 = HashHex(algorithm, method + ":" + field("uri"));
    return HashHex(algorithm, ha1 + ":" + field("nonce") + ":" + field("nc") + ":" +
                                  field("cnonce") + ":" + field("qop") + ":" + ha2);
}

bool SameSecret(const std::string& a, const std::string& b) {
    // The sizes come first because CRYPTO_memcmp reads the same number of bytes from both texts.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace ddns::server
