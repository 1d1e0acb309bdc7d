// The Windows program: single instance, the window object, the message loop.
#include "platform/gateway/nat_gateway.h"
#include "platform/ldns/zone_servers_ldns.h"
#include "platform/win32/system_resolver_win32.h"
#include "platform/win32/windows_api.h"

#include <chrono>
#include <optional>

#include "app/build_settings.h"
#include "app/client.h"
#include "app/engine_face.h"
#include "app/instance_name.h"
#include "engine_service_win32.h"
#include "platform/win32/address_watch_win32.h"
#include "platform/win32/approved_save.h"
#include "platform/win32/autostart_win32.h"
#include "platform/win32/cycle_gate_win32.h"
#include "platform/win32/engine_pipe_client.h"
#include "platform/win32/engine_start_watch.h"
#include "platform/win32/interface_addresses_win32.h"
#include "platform/win32/place_win32.h"
#include "platform/win32/process_win32.h"
#include "platform/win32/protection_win32.h"
#include "platform/win32/registry_win32.h"
#include "platform/win32/tcp_connector_win32.h"
#include "settings/overlay_hive.h"
#include "ui/win32/win32_main_form.h"
#include "ui/win32/win32_platform.h"

namespace ddns {
namespace {

// The instance key: the executable's full path in upper case, by the ANSI code page's mapping.
std::string InstanceKey(Win32Place& place) {
    std::string key = place.ExecutablePath();
    CharUpperBuffA(key.data(), static_cast<DWORD>(key.size()));
    return key;
}

// A later copy brings the running copy's window forward, only when it is open. A minimised
// program is restored first, as its taskbar button restores it: minimising its taskbar window
// hid the settings window it owns, and only the restore command shows such windows again.
void ActivateRunningCopy(const std::string& className) {
    HWND running = FindWindowA(className.c_str(), nullptr);
    if (!running) {
        return;
    }
    if (HWND owner = GetWindow(running, GW_OWNER);
        owner && IsWindowVisible(owner) && IsIconic(owner)) {
        SendMessageTimeoutA(owner, WM_SYSCOMMAND, SC_RESTORE, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
    }
    if (IsWindowVisible(running)) {
        SetForegroundWindow(running);
    }
}

int Run(HINSTANCE instance) {
    Win32Place place;
    const std::string name = InstanceName(InstanceKey(place));
    // A named mutex per instance key; the system drops it when a copy dies.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, ("Local\\" + name).c_str());
    if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) {
        ActivateRunningCopy(name);
        if (mutex)
            CloseHandle(mutex);
        return 0;
    }

    // A user who may not change the machine's settings keeps their own under HKEY_CURRENT_USER.
    Win32RegistryHive machineHive;
    Win32RegistryHive userHive({}, Win32Root::CurrentUser);
    OverlayHive hive(machineHive, userHive);
    Win32Protection protection;
    RunKeyAutoStart machineEntries(machineHive, "HKEY_LOCAL_MACHINE");
    RunKeyAutoStart userEntries(userHive, "HKEY_CURRENT_USER", true);
    FallbackAutoStartEntries autoStartEntries(machineEntries, userEntries,
                                              FallbackAutoStartEntries::UserEntries::AddToMachines);
    auto loadIcon = [instance](int id) {
        return static_cast<HICON>(
            LoadImageA(instance, MAKEINTRESOURCEA(id), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    };
    Win32MainForm view(instance, name, loadIcon(1), loadIcon(2));
    Win32ProcessStarter starter;
    Win32MessagePump pump(view);
    Win32ErrorBox errorBox;
    Win32TcpConnector connector;
    Win32InterfaceAddresses interfaces;
    Win32TickSource ticks(view, Win32MainForm::kTimerId);
    Win32TickSource retryTicks(view, Win32MainForm::kRetryTimerId);
    Win32CycleGate gate;
    LdnsZoneServers zoneServers(Win32SystemResolver);
    NatGateway gateway;

    Client client({hive, protection, autoStartEntries, place, starter, connector, interfaces,
                   "curl.exe", kBuildSettings.addressEchoUrl, kBuildSettings.updateUrl, &gate,
                   &zoneServers, kBuildSettings.AsksGateway() ? &gateway : nullptr},
                  {pump, errorBox, ticks, retryTicks, view});
    TmainForm& mainForm = client.form();
    Win32MainForm::Attachment attached(view, mainForm);
    view.OnTick([&] { view.Handle([&] { mainForm.Timer1Timer(); }); });
    view.OnRetryTick([&] { view.Handle([&] { mainForm.RetryTimerTimer(); }); });
    view.OnSystemEvent(
        [&](SystemEvent event) { view.Handle([&] { mainForm.SystemEventHappened(event); }); });
    Win32AddressWatch addresses(view.window(), Win32MainForm::kAddressAddedMessage);
    view.Refresh();

    // Where the machine's engine runs, this program is its face, woken by the engine's words and
    // by its service's start.
    // A Save the engine takes from this user only with an administrator's approval goes through
    // this program started again, approved.
    EnginePipeClient engine([&](const ClientConfig& config, bool forced) {
        return SaveWithApproval(view.hwnd(), place.ExecutablePath(), config, forced);
    });
    EngineStartWatch starts;
    EngineFace face(
        client.home(), engine, [&hive] { return hive.UserKeepsOwnAccount(); },
        {.ofWords = true, .ofNewEngine = &starts},
        [&mainForm](const std::string& why) { mainForm.EngineLetGo(why); });
    Win32TickSource look(view, Win32MainForm::kEngineLookTimerId);
    auto plan = [&look](std::optional<std::chrono::milliseconds> next) {
        next ? look.Start(*next) : look.Stop();
    };
    auto lookNow = [&] {
        look.Start(EngineFace::kWhileAlone);  // should the look fail
        view.Handle([&] { plan(face.Look()); });
    };
    view.OnEngineLook(lookNow);
    plan(face.Find());

    view.SetTrayActive(true);  // the icon is there before the window is created
    view.Handle([&] { mainForm.FormCreate(); });
    // The messages, the engine's words while it follows one, and the news of its start, which
    // comes as a call inside the alertable wait.
    for (bool quit = false; !quit && !view.terminated();) {
        HANDLE words = engine.Event();
        const DWORD waits = words ? 1 : 0;
        const DWORD woke = MsgWaitForMultipleObjectsEx(waits, &words, INFINITE, QS_ALLINPUT,
                                                       MWMO_INPUTAVAILABLE | MWMO_ALERTABLE);
        if ((woke == WAIT_OBJECT_0 && waits) || (woke == WAIT_IO_COMPLETION && starts.TakeNews())) {
            lookNow();
        }
        MSG msg;
        while (!quit && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            quit = msg.message == WM_QUIT;
            if (!quit && !view.PreTranslate(msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
    }
    CloseHandle(mutex);
    return 0;
}

}  // namespace
}  // namespace ddns

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    const std::string mode = commandLine ? commandLine : "";
    if (mode == "--service") {
        return ddns::RunEngineService() ? 0 : 1;  // only the Service Control Manager runs it
    }
    if (mode == "--install-service") {
        return ddns::InstallEngineService();
    }
    if (mode == "--uninstall-service") {
        return ddns::UninstallEngineService();
    }
    if (const std::string approved = std::string(ddns::kApprovedSaveOption) + " ";
        mode.starts_with(approved)) {
        return ddns::RunApprovedSave(mode.substr(approved.size()));
    }
    return ddns::Run(instance);
}
