// Whether a face's user may change the machine's settings on Windows, from what its token says.
#pragma once

#include <string>

namespace ddns {

// What a client's token says of its account, as far as the machine's settings go.
struct TokenFacts {
    bool localSystem = false;
    bool localService = false;   // shared by every service that runs as it, not only the engine
    bool administrator = false;  // Administrators enabled: an elevated administrator
    // Administrators deny-only, with an elevated token linked: an administrator under UAC.
    bool filteredAdministrator = false;
};

enum class SaveRight { May, MustElevate, MayNot };

SaveRight SaveRightOf(const TokenFacts& token);
// What a Save refused for `right` tells the user: why, and the way forward.
std::string SaveRefusalText(SaveRight right);

}  // namespace ddns
