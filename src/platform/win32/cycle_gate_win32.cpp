// The cycle gate as a named mutex with the store's rights.
#include "platform/win32/cycle_gate_win32.h"

#include <sddl.h>

namespace ddns {
namespace {

// Full access for the system, administrators and the local service account; none for others.
constexpr const char* kWritersOnly = "D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;LS)";
constexpr DWORD kRetryMs = 50;

HANDLE OpenOrCreate() {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kWritersOnly, SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        return nullptr;
    }
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    HANDLE mutex = CreateMutexA(&attributes, FALSE, Win32CycleGate::kName);
    LocalFree(descriptor);
    return mutex;
}

}  // namespace

Win32CycleGate::~Win32CycleGate() {
    Leave();
    if (mutex_) {
        CloseHandle(mutex_);
    }
}

bool Win32CycleGate::Enter(NetworkWait& wait) {
    if (!mutex_) {
        mutex_ = OpenOrCreate();
    }
    if (!mutex_) {
        return true;  // not a writer of the machine's store
    }
    for (;;) {
        const DWORD got = WaitForSingleObject(mutex_, kRetryMs);
        if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) {
            held_ = true;  // abandoned: its holder died, and stored only what it delivered
            return true;
        }
        if (got != WAIT_TIMEOUT) {
            return true;
        }
        if (!wait.KeepWaiting()) {
            return false;
        }
    }
}

void Win32CycleGate::Leave() {
    if (held_) {
        held_ = false;
        ReleaseMutex(mutex_);
    }
}

}  // namespace ddns
