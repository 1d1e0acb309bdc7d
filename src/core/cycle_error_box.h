#pragma once

#include <string>

#include "core/process.h"
#include "core/update_cycle.h"

namespace ddns {

// The error box as the update cycles show it: at most one at a time, and while it waits for
// OK the cycle that opened it lets requested cycles run. An error that comes while a box is
// open is dropped: the open box already asks for the user, and an error that persists comes
// back at a later cycle.
class CycleErrorBox : public ErrorBox {
public:
    explicit CycleErrorBox(ErrorBox& box) : box_(box) {}

    void Attach(UpdateCycle& cycle) { cycle_ = &cycle; }
    void ShowError(const std::string& message) override;

private:
    ErrorBox& box_;
    UpdateCycle* cycle_ = nullptr;
    bool open_ = false;
};

}  // namespace ddns
