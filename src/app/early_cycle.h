// The first cycle's work, begun on a thread of its own before the window's toolkit is loaded.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/system_parts.h"
#include "core/address_check.h"
#include "core/command_runner.h"
#include "core/cycle_work.h"
#include "core/http_client.h"
#include "core/ipv6_choice.h"
#include "core/network.h"
#include "core/process.h"
#include "core/process_place.h"
#include "core/update_command.h"
#include "settings/client_config.h"
#include "settings/machine_protection.h"
#include "settings/registry_hive.h"

namespace ddns {

// The first cycle's work, begun on a thread of its own as the program starts, so that the
// update is on its way before the user interface has loaded; it works with the settings as they
// are stored then. The cycle that takes it over waits for its outcome while the user interface
// handles its messages, and goes on with its HTTP session.
class EarlyCycle {
public:
    // Begins the work when the stored settings hold an account. Nullptr when they hold none or
    // cannot be read: the first cycle then runs as any other, with the window there to say why.
    // The protection is used only while the settings are read, before the work begins.
    static std::unique_ptr<EarlyCycle> Begin(const SystemParts& parts);

    EarlyCycle(const SystemParts& parts, const ClientConfig& config);
    ~EarlyCycle();  // gives up, and waits for the thread
    EarlyCycle(const EarlyCycle&) = delete;
    EarlyCycle& operator=(const EarlyCycle&) = delete;

    // Whether the work has ended, after waiting at most `wait` for it.
    bool WaitFor(std::chrono::milliseconds wait);
    // The program ends: what waits for the network gives up, and nothing is sent after it.
    void GiveUp() { giveUp_ = true; }
    // The outcome, waited for while `pump` handles the user interface's messages at least every
    // 100 ms; once `stopped` says that the program ends, the work gives up. An error that the
    // work raised is raised here.
    CycleOutcome Finish(MessagePump& pump, const std::function<bool()>& stopped);
    // The HTTP session the work used, for the client that goes on after it.
    HttpClient& echo() { return echo_; }

private:
    class GiveUpWait : public NetworkWait {
    public:
        explicit GiveUpWait(const std::atomic<bool>& giveUp) : giveUp_(giveUp) {}
        bool KeepWaiting() override { return !giveUp_; }

    private:
        const std::atomic<bool>& giveUp_;
    };
    class NoMessages : public MessagePump {
    public:
        void ProcessMessages() override {}
    };

    void Run();

    ClientConfig config_;
    std::atomic<bool> giveUp_{false};
    NoMessages noMessages_;
    GiveUpWait wait_{giveUp_};
    HttpClient echo_;
    ProcessCommandRunner runner_;
    AddressCheck check_;
    UpdateCommandBuilder builder_;
    CycleWork work_;
    std::mutex mutex_;
    std::condition_variable endedSignal_;
    bool ended_ = false;
    CycleOutcome outcome_;
    std::exception_ptr error_;
    std::thread thread_;  // last, so that the work starts with everything in place
};

}  // namespace ddns
