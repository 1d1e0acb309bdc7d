#include "core/cycle_error_box.h"

namespace ddns {

void CycleErrorBox::CycleEnded(const CycleOutcome& outcome) {
    if (!outcome.scriptErrorText.empty()) {
        Show(outcome.scriptErrorText);
    }
    if (config_.FShowErrors && !outcome.errorText.empty()) {
        Show(outcome.errorText);
    }
}

void CycleErrorBox::Show(const std::string& message) {
    if (open_) {
        return;
    }
    struct Wait {
        CycleErrorBox& self;
        explicit Wait(CycleErrorBox& s) : self(s) {
            self.open_ = true;
            if (self.cycle_) {
                self.cycle_->BoxOpened();
            }
        }
        ~Wait() {
            if (self.cycle_) {
                self.cycle_->BoxClosed();
            }
            self.open_ = false;
        }
    } wait{*this};
    box_.ShowError(message);
}

}  // namespace ddns
