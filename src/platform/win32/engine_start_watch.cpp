// Tells a face that the engine's service has started, so it finds it at once.
#include "platform/win32/engine_start_watch.h"

#include <string>

#include "platform/win32/engine_pipe_server.h"

namespace ddns {

EngineStartWatch::EngineStartWatch()
    : manager_(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT)) {}

EngineStartWatch::~EngineStartWatch() {
    CloseService();  // a notification still asked for is cancelled with its handle
    if (manager_) {
        CloseServiceHandle(manager_);
    }
}

void EngineStartWatch::CloseService() {
    if (service_) {
        CloseServiceHandle(service_);
        service_ = nullptr;
    }
    armed_ = false;
}

std::optional<std::chrono::milliseconds> EngineStartWatch::Await() {
    if (armed_) {
        return std::nullopt;
    }
    if (!manager_) {
        return kEngineLookWhileAlone;
    }
    if (!service_) {
        const std::string name = kEngineServiceName;
        service_ = OpenServiceW(manager_, std::wstring(name.begin(), name.end()).c_str(),
                                SERVICE_QUERY_STATUS);
        if (!service_) {
            return kWhileUninstalled;
        }
    }
    // One that runs already would be told at once, again and again: it is looked for instead.
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service_, &status)) {
        CloseService();
        return kEngineLookWhileAlone;
    }
    if (status.dwCurrentState == SERVICE_RUNNING) {
        return kEngineLookWhileAlone;
    }
    notify_ = {};
    notify_.dwVersion = SERVICE_NOTIFY_STATUS_CHANGE;
    notify_.pfnNotifyCallback = &EngineStartWatch::Notified;
    notify_.pContext = this;
    if (NotifyServiceStatusChangeW(service_, SERVICE_NOTIFY_RUNNING, &notify_) != ERROR_SUCCESS) {
        CloseService();  // being removed, say: opened again at the next look
        return kEngineLookWhileAlone;
    }
    armed_ = true;
    return std::nullopt;
}

void CALLBACK EngineStartWatch::Notified(void* parameter) {
    auto* notify = static_cast<SERVICE_NOTIFYW*>(parameter);
    auto* self = static_cast<EngineStartWatch*>(notify->pContext);
    self->armed_ = false;
    self->news_ = true;
    if (notify->dwNotificationStatus != ERROR_SUCCESS) {
        self->CloseService();  // removed: the next look opens it again, or finds none
    }
}

}  // namespace ddns
