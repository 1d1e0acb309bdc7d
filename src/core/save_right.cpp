// Whether a face's user may change the machine's settings on Windows, from what its token says.
#include "core/save_right.h"

#include "core/engine_messages.h"

namespace ddns {

SaveRight SaveRightOf(const TokenFacts& token) {
    // Rights already in force are tested first, so a filtered administrator is asked to elevate
    // only when neither holds.
    if (token.localSystem || token.administrator) {
        return SaveRight::May;
    }
    if (token.filteredAdministrator) {
        return SaveRight::MustElevate;
    }
    return SaveRight::MayNot;
}

std::string SaveRefusalText(SaveRight right) {
    const std::string why = std::string(kMachineKeepsSettings) + ". ";
    switch (right) {
        case SaveRight::MustElevate:
            return why +
                   "To change them, start the program as an administrator (right-click it, then "
                   "\"Run as administrator\") and save again.";
        case SaveRight::MayNot:
            return why + "Only an administrator of this computer may change them.";
        // Nothing was refused, so the text is empty.
        case SaveRight::May:
            break;
    }
    return {};
}

}  // namespace ddns
