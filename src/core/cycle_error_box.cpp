// The error box as the update cycles show it, one at a time.
#include "core/cycle_error_box.h"

namespace ddns {

void CycleErrorBox::CycleEnded(const CycleOutcome& outcome) {
    if (!outcome.Failed() && outcome.kind != CycleOutcome::Kind::NothingToDo) {
        passingShown_ = false;
        if (open_ && passingOpen_) {
            box_.CloseError();  // healed meanwhile: the box no longer tells the truth
        }
    }
    // What the script wrote is the user's to read; that it could not start is a failure like
    // curl's, shown only while errors are.
    if (!outcome.scriptErrorText.empty() &&
        (config_.FShowErrors || outcome.checkFailure != CheckFailure::ScriptNotStarted)) {
        Show(outcome.scriptErrorText, false);
    }
    if (config_.FShowErrors && !outcome.errorText.empty()) {
        Show(outcome.errorText, outcome.CallsForRetry());
    }
}

void CycleErrorBox::Show(const std::string& message, bool passing) {
    if (open_ || (passing && passingShown_)) {
        return;
    }
    passingOpen_ = passing;
    passingShown_ = passingShown_ || passing;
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
