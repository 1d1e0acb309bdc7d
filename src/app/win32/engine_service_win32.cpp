// `--service` on Windows: the engine under the Service Control Manager, and its installation.
#include "engine_service_win32.h"

#include "platform/gateway/nat_gateway.h"
#include "platform/ldns/zone_servers_ldns.h"
#include "platform/win32/system_resolver_win32.h"
#include "platform/win32/windows_api.h"

#include <aclapi.h>

#include <cstdio>
#include <string>

#include "app/build_settings.h"
#include "app/engine.h"
#include "app/engine_program.h"
#include "platform/win32/address_watch_win32.h"
#include "platform/win32/autostart_win32.h"
#include "platform/win32/cycle_gate_win32.h"
#include "platform/win32/engine_pipe_server.h"
#include "platform/win32/interface_addresses_win32.h"
#include "platform/win32/place_win32.h"
#include "platform/win32/process_win32.h"
#include "platform/win32/protection_win32.h"
#include "platform/win32/registry_win32.h"
#include "platform/win32/tcp_connector_win32.h"
#include "service_loop.h"
#include "settings/registry_hive.h"
#include "settings/settings_names.h"

namespace ddns {
namespace {

constexpr const char* kDisplayName = "Varkel.NET DDNS update engine";
constexpr const char* kDescription =
    "Keeps the host name at the dynamic DNS service in step with this machine's public address, "
    "whether or not anybody is logged in. The program in the notification area shows what it "
    "does.";
// The last part of this key is the event source's name. It has to agree with the name EventLog
// registers, or the viewer finds no message text for the entries.
constexpr const char* kEventLogKey =
    "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\VarkelDDNSEngine";
constexpr DWORD kEventText = 1;  // the one message of engine_messages.mc: its text is %1
constexpr DWORD kStopWaitHintMs = 2000;
// WM_APP starts the range left to applications, so this number cannot clash with a system message.
constexpr UINT kAddressAdded = WM_APP + 1;

// Set in ServiceMain and used by OnControl, which the dispatcher calls on another thread than the
// engine's. The two events are the only way a control reaches the engine's loop.
SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopEvent = nullptr;
HANDLE resumeEvent = nullptr;

// Tells the manager the service's state. Controls are accepted only while running, so no stop
// request is delivered before ServiceMain has made the events or after stopping has begun. The
// wait hint goes out only with the pending stop.
void Report(DWORD state, DWORD exitCode = NO_ERROR) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted =
        state == SERVICE_RUNNING
            ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PRESHUTDOWN | SERVICE_ACCEPT_POWEREVENT
            : 0;
    status.dwWin32ExitCode = exitCode;
    status.dwWaitHint = state == SERVICE_STOP_PENDING ? kStopWaitHintMs : 0;
    SetServiceStatus(statusHandle, &status);
}

// Runs on the dispatcher's thread and must return quickly, so it does no engine work: it reports
// or sets an event, and the loop in RunEngine does the rest.
DWORD WINAPI OnControl(DWORD control, DWORD type, LPVOID, LPVOID) {
    switch (control) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_PRESHUTDOWN:
        case SERVICE_CONTROL_SHUTDOWN:
            Report(SERVICE_STOP_PENDING);
            SetEvent(stopEvent);
            return NO_ERROR;
        case SERVICE_CONTROL_POWEREVENT:
            // Windows sends this one on every wake, with or without a user present; the other
            // power events are acknowledged and ignored.
            if (type == PBT_APMRESUMEAUTOMATIC) {
                SetEvent(resumeEvent);
            }
            return NO_ERROR;
        case SERVICE_CONTROL_INTERROGATE:
            return NO_ERROR;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// The engine's lines in the Application log, under the service's name.
class EventLog {
public:
    // Without a source handle the object still works, and Write then does nothing, so logging
    // trouble never stops the engine.
    EventLog() : source_(RegisterEventSourceA(nullptr, kEngineServiceName)) {}
    ~EventLog() {
        if (source_)
            DeregisterEventSource(source_);
    }
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    void Write(const std::string& text) const {
        // The single string replaces %1 in the registered message, so the whole line is the
        // caller's text.
        const char* strings[] = {text.c_str()};
        if (source_) {
            ReportEventA(source_, EVENTLOG_INFORMATION_TYPE, 0, kEventText, nullptr, 1, 0, strings,
                         nullptr);
        }
    }

private:
    HANDLE source_;
};

// A window of no desktop, for the system's news of a new address.
class MessageWindow {
public:
    // The callback is stored before the window exists, because messages can arrive from within
    // CreateWindowExA. The window belongs to the creating thread: that thread has to dispatch its
    // messages, and the callback runs there. It must also be the one to destroy this object.
    explicit MessageWindow(std::function<void()> addressAdded)
        : addressAdded_(std::move(addressAdded)) {
        WNDCLASSA type{};
        type.lpfnWndProc = &MessageWindow::Procedure;
        type.hInstance = GetModuleHandleA(nullptr);
        type.lpszClassName = "VarkelDDNSEngineMessages";
        RegisterClassA(&type);
        window_ = CreateWindowExA(0, type.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  type.hInstance, this);
    }
    ~MessageWindow() {
        if (window_)
            DestroyWindow(window_);
    }
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;
    HWND window() const { return window_; }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        // The object's address comes in with the creation parameters and is kept in the window's
        // user data. A message that arrives before this one finds a null `self` and goes to the
        // default handling.
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<CREATESTRUCTA*>(l);
            SetWindowLongPtrA(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (message == kAddressAdded && self) {
            self->addressAdded_();
            return 0;
        }
        return DefWindowProcA(window, message, w, l);
    }

    std::function<void()> addressAdded_;
    HWND window_ = nullptr;
};

void RunEngine() {
    EventLog log;
    Win32RegistryHive hive;
    Win32Protection protection;
    RunKeyAutoStart entries(hive, "HKEY_LOCAL_MACHINE");  // never touched by the engine
    Win32Place place;
    Win32ProcessStarter starter;
    Win32TcpConnector connector;
    Win32InterfaceAddresses interfaces;
    Win32CycleGate gate;
    LdnsZoneServers zoneServers(Win32SystemResolver);
    NatGateway gateway;
    const SystemParts parts{hive,
                            protection,
                            entries,
                            place,
                            starter,
                            connector,
                            interfaces,
                            "curl.exe",
                            kBuildSettings.addressEchoUrl,
                            kBuildSettings.updateUrl,
                            &gate,
                            &zoneServers,
                            kBuildSettings.AsksGateway() ? &gateway : nullptr};
    ServiceLoop loop;
    NoUserBox box;
    Engine* engine = nullptr;
    LoopTimer ticks([&] { engine->cycle().Timer1Timer(); });
    LoopTimer retryTicks([&] { engine->cycle().RetryTimer(); });
    Engine built(parts, loop, box, ticks, retryTicks);
    engine = &built;
    EngineProgram<EnginePipeServer> program(built,
                                            [&log](const std::string& text) { log.Write(text); });
    for (LoopTimer* timer : {&ticks, &retryTicks, &program.sweep()}) {
        loop.AddTimer(*timer);
    }
    if (const auto problem = program.server.Listen()) {
        log.Write(*problem);
    } else {
        loop.Watch(program.server.Event(), [&] {
            program.server.Serve();
            program.Served();
        });
    }
    program.Served();
    loop.Watch(stopEvent, [&] {
        built.cycle().Stop();
        loop.Quit();
    });
    loop.Watch(resumeEvent, [&] { built.cycle().OnSystemEvent(SystemEvent::Resumed); });
    MessageWindow messages([&] { built.cycle().OnSystemEvent(SystemEvent::AddressAdded); });
    Win32AddressWatch addresses(messages.window(), kAddressAdded);

    Report(SERVICE_RUNNING);
    log.Write("The engine keeps the machine's settings up to date.");
    program.service.Start();
    loop.Run();
    log.Write("The engine ends.");
}

// The manager's entry point for the service, on a thread the dispatcher makes. Without a status
// handle no state can be reported, so it gives up at once. Otherwise it reports starting, runs the
// engine to its end and reports stopped.
void WINAPI ServiceMain(DWORD, LPSTR*) {
    statusHandle = RegisterServiceCtrlHandlerExA(kEngineServiceName, OnControl, nullptr);
    if (!statusHandle) {
        return;
    }
    Report(SERVICE_START_PENDING);
    // Manual reset: a stop, once asked for, stays asked for.
    stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Automatic reset: one satisfied wait clears it, so several wakes before the loop looks count
    // as one.
    resumeEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    RunEngine();
    Report(SERVICE_STOPPED);
}

// Reads the calling thread's last error, so it has to be called before another Windows call can
// replace that value. Access denied, for instance, gives "... (error 5)".
std::string ErrorText(const char* what) {
    return std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
}

// Returns the exit status 1, so a caller can print and leave in one statement.
int Fail(const std::string& text) {
    std::fprintf(stderr, "varkel-ddns-client: %s\n", text.c_str());
    return 1;
}

// The local service account may read and change the settings key; the installer, as an
// administrator, owns it and grants that.
bool LetTheEngineWriteTheSettings() {
    // Creates the key if it is missing, so the grant also works before any settings were saved.
    // KEY_WOW64_32KEY picks the 32-bit view of the registry whatever the program's own width;
    // WRITE_DAC is needed to change the access list.
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, std::string(kSettingsKey).c_str(), 0, nullptr, 0,
                        KEY_READ | WRITE_DAC | READ_CONTROL | KEY_WOW64_32KEY, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    PACL old = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    bool done = false;
    if (GetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old,
                        nullptr, &descriptor) == ERROR_SUCCESS) {
        char account[] = "NT AUTHORITY\\LocalService";
        EXPLICIT_ACCESSA access{};
        // Enough to read, set values and add subkeys, but not to delete the key or change its
        // permissions. The inheritance below extends this to the subkeys.
        access.grfAccessPermissions = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
        access.grfAccessMode = GRANT_ACCESS;
        access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
        access.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
        access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
        access.Trustee.ptstrName = account;
        PACL updated = nullptr;
        // Merges the grant into the existing list; passing no old list would drop everybody else's
        // entries. `old` points into `descriptor`, which is therefore freed only afterwards and is
        // the only one of the two to free.
        if (SetEntriesInAclA(1, &access, old, &updated) == ERROR_SUCCESS) {
            done = SetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                   nullptr, updated, nullptr) == ERROR_SUCCESS;
            LocalFree(updated);
        }
        LocalFree(descriptor);
    }
    RegCloseKey(key);
    return done;
}

// Names this program as the file that holds the event texts. It is a convenience for whoever reads
// the log: a failure here is not reported, and the installation goes on.
void RegisterEventSource(const std::string& program) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kEventLogKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
        return;
    }
    const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
    RegSetValueExA(key, "EventMessageFile", 0, REG_EXPAND_SZ,
                   reinterpret_cast<const BYTE*>(program.c_str()),
                   static_cast<DWORD>(program.size() + 1));
    RegSetValueExA(key, "TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                   sizeof(types));
    RegCloseKey(key);
}

// Stops the service and waits until it has, for at most `limit`.
void StopAndWait(SC_HANDLE service, std::chrono::milliseconds limit) {
    SERVICE_STATUS status{};
    // The result is not needed: a service that was not running shows as stopped in the first
    // query, and the loop ends without sleeping.
    ControlService(service, SERVICE_CONTROL_STOP, &status);
    const auto until = std::chrono::steady_clock::now() + limit;
    // Looks every 100 ms and also ends when the query fails or the time is up, so a return does
    // not prove that the service has stopped.
    while (QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED &&
           std::chrono::steady_clock::now() < until) {
        Sleep(100);
    }
}

}  // namespace

// Hands the thread to the manager's dispatcher, which returns once the service has stopped. It
// fails, giving false, when the process was not started by the manager. The name is a local array
// because the table takes a pointer to non-const characters.
bool RunEngineService() {
    char name[] = "VarkelDDNSEngine";
    const SERVICE_TABLE_ENTRYA table[] = {{name, ServiceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherA(table) != FALSE;
}

// Installs the service or renews an existing one, then starts it; the result is the process's exit
// status. The settings key is opened to the service account first, so the engine's first run can
// already write there.
int InstallEngineService() {
    const std::string program = Win32Place().ExecutablePath();
    if (!LetTheEngineWriteTheSettings()) {
        return Fail(ErrorText("cannot let the engine's account write the settings key"));
    }
    RegisterEventSource(program);
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
    if (!manager) {
        return Fail(ErrorText("cannot reach the Service Control Manager"));
    }
    // The quotes keep a path with spaces in one piece; `--service` is what the manager passes at
    // each start.
    const std::string command = "\"" + program + "\" --service";
    SC_HANDLE service = CreateServiceA(manager, kEngineServiceName, kDisplayName,
                                       SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                       SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, command.c_str(),
                                       nullptr, nullptr, nullptr, "NT AUTHORITY\\LocalService", "");
    if (!service && GetLastError() == ERROR_SERVICE_EXISTS) {
        service = OpenServiceA(manager, kEngineServiceName, SERVICE_ALL_ACCESS);
        if (service) {
            // A running process keeps the command line it was started with, so the old one is
            // stopped before the change and the start below uses the new one.
            StopAndWait(service, std::chrono::seconds(10));
            ChangeServiceConfigA(service, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                 SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr,
                                 "NT AUTHORITY\\LocalService", "", kDisplayName);
        }
    }
    if (!service) {
        // The message is made before the manager's handle is closed, since closing could replace
        // the last error.
        const int status = Fail(ErrorText("cannot register the service"));
        CloseServiceHandle(manager);
        return status;
    }
    // The structure wants a non-const pointer, hence the copy; it is cut to 511 characters and a
    // zero if the text should ever grow past that.
    char description[512];
    lstrcpynA(description, kDescription, sizeof(description));
    SERVICE_DESCRIPTIONA text{description};
    ChangeServiceConfig2A(service, SERVICE_CONFIG_DESCRIPTION, &text);
    // At shutdown the manager waits up to 5000 ms for the service to report that it has stopped.
    SERVICE_PRESHUTDOWN_INFO preshutdown{5000};
    ChangeServiceConfig2A(service, SERVICE_CONFIG_PRESHUTDOWN_INFO, &preshutdown);
    // After a crash the service is restarted with a delay of 60000 ms, that is one minute. The
    // failure count starts anew after 86400 seconds, one day, without a failure.
    SC_ACTION restart{SC_ACTION_RESTART, 60000};
    SERVICE_FAILURE_ACTIONSA failure{86400, nullptr, nullptr, 1, &restart};
    ChangeServiceConfig2A(service, SERVICE_CONFIG_FAILURE_ACTIONS, &failure);
    // The manager refuses while it starts the machine's automatic services.
    bool started = false;
    // Up to 100 attempts with 100 ms between them give a locked manager about ten seconds. A
    // service that already runs counts as started, and any error but the lock ends the attempts.
    for (int attempt = 0; attempt < 100 && !started; ++attempt) {
        started =
            StartServiceA(service, 0, nullptr) || GetLastError() == ERROR_SERVICE_ALREADY_RUNNING;
        if (!started && GetLastError() != ERROR_SERVICE_DATABASE_LOCKED) {
            break;
        }
        if (!started) {
            Sleep(100);
        }
    }
    const int status = started ? 0 : Fail(ErrorText("the service did not start"));
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return status;
}

// Stops and removes the service, then its event source. A service that does not exist leaves the
// status at 0, so uninstalling twice is no error.
int UninstallEngineService() {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) {
        return Fail(ErrorText("cannot reach the Service Control Manager"));
    }
    SC_HANDLE service =
        OpenServiceA(manager, kEngineServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE);
    int status = 0;
    if (service) {
        StopAndWait(service, std::chrono::seconds(10));
        // This only marks the service for deletion; the manager removes it when it has stopped and
        // the last handle to it is closed.
        if (!DeleteService(service)) {
            status = Fail(ErrorText("cannot remove the service"));
        }
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kEventLogKey);
    return status;
}

}  // namespace ddns
