// The password as stored: protected for the machine, or as older versions kept it.
#include "settings/password_codec.h"

#include "settings/errors.h"
#include "settings/legacy_base64.h"
#include "settings/settings_names.h"

namespace ddns {

StoredPassword PasswordCodec::EncodePassword(const std::string& password) {
    if (password.empty()) {
        return {false, {}};
    }
    auto block = protection_.Protect(password);
    if (!block) {
        throw ERegistryException::SetData(names::password);
    }
    return {true, std::move(*block)};
}

std::string PasswordCodec::DecodePassword(const StoredPassword& stored) {
    if (stored.binary) {
        return protection_.Unprotect(stored.bytes).value_or(std::string{});
    }
    return DecodeLegacyBase64(stored.bytes);
}

}  // namespace ddns
