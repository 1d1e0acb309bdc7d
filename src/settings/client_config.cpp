// The live configuration the window and the cycles share.
#include "settings/client_config.h"

namespace ddns {

// Keeps the three post-button flags a single choice and derives a cycle's mode from them. Checking
// clears all three before setting one; unchecking touches only the named flag, so the group can
// end up with none checked.
void ClientConfig::SetPostButton(PostButton button, bool checked) {
    if (checked) {
        rbDefault = rbDefaultHostname = rbCustomPost = false;
    }
    switch (button) {
        case PostButton::rbDefault:
            rbDefault = checked;
            break;
        case PostButton::rbDefaultHostname:
            rbDefaultHostname = checked;
            break;
        case PostButton::rbCustomPost:
            rbCustomPost = checked;
            break;
    }
}

bool ClientConfig::PostButtonChecked(PostButton button) const {
    switch (button) {
        case PostButton::rbDefault:
            return rbDefault;
        case PostButton::rbDefaultHostname:
            return rbDefaultHostname;
        case PostButton::rbCustomPost:
            return rbCustomPost;
    }
    return false;
}

// The flags are public fields, so two may be true at once: rbDefaultHostname then wins over
// rbCustomPost, and rbDefault is not consulted.
PostMode ClientConfig::CurrentPostMode() const {
    if (rbDefaultHostname) {
        return PostMode::SpecificHostname;
    }
    return rbCustomPost ? PostMode::CustomParameters : PostMode::Default;
}

}  // namespace ddns
