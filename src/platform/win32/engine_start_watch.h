// Tells a face that the engine's service has started, so it finds it at once.
#pragma once

#include <chrono>
#include <optional>
#include <utility>

#include "core/engine_link.h"
#include "platform/win32/windows_api.h"

namespace ddns {

// Asks the Service Control Manager to tell when the engine's service starts running. The news
// comes as a call on this thread while it waits alertably (MsgWaitForMultipleObjectsEx with
// MWMO_ALERTABLE). With no service installed, or one that runs but could not be followed, the
// face looks now and then instead.
class EngineStartWatch : public EngineArrivals {
public:
    // How often a face looks while no engine is installed: an installer's is found this late.
    static constexpr std::chrono::seconds kWhileUninstalled{10};

    EngineStartWatch();
    ~EngineStartWatch() override;
    EngineStartWatch(const EngineStartWatch&) = delete;
    EngineStartWatch& operator=(const EngineStartWatch&) = delete;

    std::optional<std::chrono::milliseconds> Await() override;
    // Takes the news; answers whether it came.
    bool TakeNews() { return std::exchange(news_, false); }

private:
    static void CALLBACK Notified(void* notify);
    void CloseService();

    SC_HANDLE manager_ = nullptr;
    SC_HANDLE service_ = nullptr;
    SERVICE_NOTIFYW notify_{};
    bool armed_ = false;  // a notification is asked for and has not come
    bool news_ = false;
};

}  // namespace ddns
