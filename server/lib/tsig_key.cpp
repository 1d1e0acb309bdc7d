// The TSIG key file that tsig-keygen writes.
#include "lib/tsig_key.h"

#include <cctype>
#include <stdexcept>
#include <vector>

#include "common/ascii_text.h"

namespace ddns::server {
namespace {

// Words, quoted strings and the marks "{", "}", ";"; comments ("#", "//") skipped.
std::vector<std::string> Tokens(const std::string& text) {
    std::vector<std::string> tokens;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '#' || text.compare(i, 2, "//") == 0) {
            // Stops at the line break, which the next round skips as a blank. In a last line
            // without one `find` gives npos, and that ends the loop.
            i = text.find('\n', i);
        } else if (c == '{' || c == '}' || c == ';') {
            tokens.emplace_back(1, c);
            ++i;
        } else if (c == '"') {
            const auto end = text.find('"', i + 1);
            if (end == std::string::npos)
                throw std::runtime_error("a quote is not closed");
            // The quotes are dropped, so a quoted name and a bare one give the same token; a mark
            // inside quotes stays part of the text.
            tokens.push_back(text.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            // A word also ends at a mark, so "hmac-sha256;" gives the word and ";" as two tokens.
            std::size_t end = i;
            while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) &&
                   text[end] != ';' && text[end] != '{' && text[end] != '}')
                ++end;
            tokens.push_back(text.substr(i, end - i));
            i = end;
        }
    }
    return tokens;
}

// The file may write the name with or without the closing dot; it is dropped to compare and put
// back for ldns. An unknown name gives an empty string, which ParseTsigKey refuses.
std::string LdnsAlgorithmName(const std::string& bind) {
    std::string name = LowerAscii(bind);
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    if (name == "hmac-md5" || name == "hmac-md5.sig-alg.reg.int")
        return "hmac-md5.sig-alg.reg.int.";
    if (name == "hmac-sha1" || name == "hmac-sha224" || name == "hmac-sha256" ||
        name == "hmac-sha384" || name == "hmac-sha512")
        return name + ".";
    return {};
}

}  // namespace

TsigKey ParseTsigKey(const std::string& text, const std::string& source) {
    try {
        const auto tokens = Tokens(text);
        TsigKey key;
        std::string algorithm;
        // Stopping one short keeps tokens[i + 1] in range.
        for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
            if (tokens[i] == "key" && key.name.empty()) {
                key.name = tokens[i + 1];
            } else if (tokens[i] == "algorithm") {
                algorithm = tokens[i + 1];
            } else if (tokens[i] == "secret") {
                key.secret = tokens[i + 1];
            }
        }
        // With the name left out the token after `key` is "{", and with the secret left out the
        // one after `secret` is ";", so these count as missing.
        if (key.name.empty() || key.name == "{")
            throw std::runtime_error("no key name");
        if (key.secret.empty() || key.secret == ";")
            throw std::runtime_error("no secret");
        key.algorithm = LdnsAlgorithmName(algorithm);
        if (key.algorithm.empty())
            throw std::runtime_error(
                "algorithm '" + algorithm + "' is not one of hmac-md5, " +
                "hmac-sha1, hmac-sha224, hmac-sha256, hmac-sha384, hmac-sha512");
        // The key name is made absolute, as the algorithm names are.
        if (key.name.back() != '.')
            key.name += '.';
        return key;
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(source + ": " + e.what());
    }
}

}  // namespace ddns::server
