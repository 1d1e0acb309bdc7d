// The cycle gate as a named mutex with the store's rights.
#pragma once

#include "core/cycle_gate.h"
#include "platform/win32/windows_api.h"

namespace ddns {

// The gate as a named mutex of the machine, which only the system, administrators and the
// engine's account may open: those who write the machine's settings. A user who cannot open it
// sends for a store of their own, and passes without it.
class Win32CycleGate : public CycleGate {
public:
    static constexpr const char* kName = "Global\\VarkelNET.DDNSClient.Cycle";

    Win32CycleGate() = default;
    ~Win32CycleGate() override;
    Win32CycleGate(const Win32CycleGate&) = delete;
    Win32CycleGate& operator=(const Win32CycleGate&) = delete;

    bool Enter(NetworkWait& wait) override;
    void Leave() override;

private:
    HANDLE mutex_ = nullptr;
    bool held_ = false;
};

}  // namespace ddns
