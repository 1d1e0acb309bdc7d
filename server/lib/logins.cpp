// Who a request logs in as, by digest or Basic, with an account's password or a host's token.
#include "lib/logins.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "lib/metrics.h"

namespace ddns::server {
namespace {

void EnsureSodium() {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
}

// "user:password" from "Authorization: Basic ..."; false when the header is not that.
bool DecodeBasic(const std::string& header, std::string& user, std::string& password) {
    constexpr std::string_view kScheme = "Basic ";
    if (!header.starts_with(kScheme))
        return false;
    const std::string encoded = header.substr(kScheme.size());
    std::string decoded(encoded.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(),
                          encoded.data(), encoded.size(), " ", &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    decoded.resize(length);
    const auto colon = decoded.find(':');
    if (colon == std::string::npos)
        return false;
    user = decoded.substr(0, colon);
    password = decoded.substr(colon + 1);
    return true;
}

// An account no one can log in to: its password is random and never kept. Its slow verifier
// is made once a process.
Account Stranger(const std::string& realm) {
    static const Account made = [] {
        unsigned char secret[24];
        randombytes_buf(secret, sizeof secret);
        return MakeAccount("-", "-", std::string(reinterpret_cast<char*>(secret), sizeof secret),
                           {"stranger.invalid"});
    }();
    Account account = made;
    account.realm = realm;
    return account;
}

// BLAKE2b of the parts, each with its length first so no two lists hash alike; keyed when
// `key` is not empty. 16 bytes, as hex.
std::string Hash(const std::string& key, std::initializer_list<std::string_view> parts) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                            16);
    for (const std::string_view part : parts) {
        const std::uint64_t size = part.size();
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(&size),
                                  sizeof size);
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(part.data()),
                                  part.size());
    }
    std::array<unsigned char, 16> digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());
    std::array<char, 33> hex{};
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    return hex.data();
}

}  // namespace

Logins::Logins(const ServiceSettings& settings, AccountLookup accounts, SharedStores& stores,
               Metrics* metrics)
    : settings_(settings),
      accounts_(std::move(accounts)),
      stores_(stores),
      metrics_(metrics),
      cacheKey_(settings.credentialKey),
      stranger_((EnsureSodium(), Stranger(settings.realm))) {
    if (cacheKey_.empty()) {
        cacheKey_.resize(crypto_generichash_KEYBYTES);
        randombytes_buf(cacheKey_.data(), cacheKey_.size());
    }
}

// Failed logins count per account name and source, and per source: a guesser is held back
// where it guesses from, and the owner logs in from elsewhere all the while. Names that are no
// account count alike, so limits do not tell them apart either.
bool Logins::Blocked(Login& login, const std::string& source) {
    const auto pair = stores_.loginFailures->Blocked(login.user + '\n' + source);
    const auto whole = stores_.sourceFailures->Blocked(source);
    if (pair || whole) {
        login.verdict = Login::Verdict::Blocked;
        login.wait = std::max(pair.value_or(std::chrono::seconds(0)),
                              whole.value_or(std::chrono::seconds(0)));
        return true;
    }
    login.account = accounts_(login.user);
    return false;
}

void Logins::CountFailure(const Login& login, const std::string& source) {
    stores_.loginFailures->Count(login.user + '\n' + source);
    stores_.sourceFailures->Count(source);
    if (metrics_)
        metrics_->FailedLogin();
}

Login Logins::Digest(const ServiceRequest& request, const std::string& source) {
    Login login;
    auto fields = ParseDigestHeader(request.Header("authorization"));
    if (fields.empty())
        return login;
    login.user = fields["username"];
    if (Blocked(login, source))
        return login;
    const std::string algorithmName = fields.contains("algorithm") ? fields["algorithm"] : "MD5";
    const auto algorithm = DigestAlgorithmFromName(algorithmName);
    const bool offered =
        algorithm && std::find(settings_.algorithms.begin(), settings_.algorithms.end(),
                               *algorithm) != settings_.algorithms.end();
    const Account& account = login.account ? *login.account : stranger_;
    bool valid = offered && account.realm == settings_.realm &&
                 fields["realm"] == settings_.realm && fields["qop"] == "auth" &&
                 fields["uri"] == request.target && !fields["cnonce"].empty();
    if (valid) {
        const std::string& ha1 =
            *algorithm == DigestAlgorithm::Sha256 ? account.ha1Sha256 : account.ha1Md5;
        valid = SameSecret(fields["response"],
                           ExpectedDigestResponse(*algorithm, ha1, request.method, fields)) &&
                login.account;
    }
    if (!valid) {
        CountFailure(login, source);
        login.verdict = Login::Verdict::Bad;
        return login;
    }
    switch (stores_.nonces->Use(fields["nonce"], fields["nc"])) {
        case NonceBook::Verdict::Fresh:
            login.verdict = Login::Verdict::Good;
            return login;
        case NonceBook::Verdict::Stale:
        case NonceBook::Verdict::Unknown:
            // The password was right: the client may log in again at once, unasked.
            login.verdict = Login::Verdict::Stale;
            return login;
        case NonceBook::Verdict::Replayed:
            break;
    }
    CountFailure(login, source);
    login.verdict = Login::Verdict::Replayed;
    return login;
}

Login Logins::Basic(const ServiceRequest& request, const std::string& source) {
    Login login;
    std::string password;
    if (!DecodeBasic(request.Header("authorization"), login.user, password))
        return login;
    if (Blocked(login, source))
        return login;
    if (!VerifyBasic(login, password)) {
        CountFailure(login, source);
        login.verdict = Login::Verdict::Bad;
        return login;
    }
    login.verdict = Login::Verdict::Good;
    return login;
}

// One slow Argon2id check per credential and cache lifetime: a password that passed is kept as
// a keyed hash beside a hash of the verifier it passed. A wrong password never matches what is
// kept, so a guess always costs the slow check; a name that is no account costs it too.
bool Logins::VerifyBasic(const Login& login, const std::string& password) {
    const Account& account = login.account ? *login.account : stranger_;
    const std::string key = Hash(cacheKey_, {login.user, password});
    const std::string verifier = Hash({}, {account.basicVerifier});
    if (login.account && stores_.credentials->Holds(key, verifier))
        return true;
    if (!VerifyBasicPassword(account, password) || !login.account)
        return false;
    stores_.credentials->Keep(key, verifier);
    return true;
}

}  // namespace ddns::server
