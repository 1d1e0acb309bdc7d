// The first cycle's work, begun on a thread of its own before the window's toolkit is loaded.
#include "app/early_cycle.h"

#include "settings/password_codec.h"
#include "settings/settings_store.h"

namespace ddns {

namespace {
// Runs one update cycle on its own thread while the caller goes on loading. `Begin` decides
// whether there is anything to run, the constructor starts the thread, `Run` leaves an outcome or
// an exception under the mutex, and `Finish` hands it to the caller.
constexpr std::chrono::milliseconds kMessageSpacing{100};
}  // namespace

std::unique_ptr<EarlyCycle> EarlyCycle::Begin(const SystemParts& parts) {
    ClientConfig config;
    try {
        PasswordCodec codec(parts.protection);
        SettingsStore store(parts.hive, codec);
        if (store.IsFirstRun()) {
            return nullptr;
        }
        store.LoadSettings(config);
    } catch (const std::exception&) {
        // Unreadable settings are not reported here; null only means that no early cycle runs.
        return nullptr;
    }
    if (config.FUsername.empty() || config.FPassword.empty()) {
        return nullptr;
    }
    return std::make_unique<EarlyCycle>(parts, config);
}

// The thread uses the other members at once, so it must be initialized last.
EarlyCycle::EarlyCycle(const SystemParts& parts, const ClientConfig& config)
    : config_(config),
      echo_(parts.connector, wait_),
      runner_(parts.starter, noMessages_),
      check_(config_, parts.hive, runner_, echo_, parts.addressEchoUrl, &parts.interfaces),
      builder_(parts.curl, parts.updateUrl),
      work_(config_, check_, builder_, runner_, parts.place),
      thread_([this, gate = parts.gate, zone = parts.zoneServers, gateway = parts.gateway] {
          if (gate) {
              work_.Guard(*gate, wait_);
          }
          if (zone) {
              work_.Verify(*zone, wait_);
          }
          if (gateway) {
              work_.Explain(*gateway, wait_);
          }
          Run();
      }) {}

// The join waits for the work to notice the request; destroying a joinable thread would terminate
// the program.
EarlyCycle::~EarlyCycle() {
    GiveUp();
    thread_.join();
}

void EarlyCycle::Run() {
    CycleOutcome outcome;
    std::exception_ptr error;
    try {
        outcome = work_.Run([this] { return giveUp_.load(); });
    } catch (...) {
        // An exception leaving the thread would end the program, so it is kept for `Finish`.
        error = std::current_exception();
    }
    const std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
    error_ = error;
    ended_ = true;
    endedSignal_.notify_all();
}

bool EarlyCycle::WaitFor(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    return endedSignal_.wait_for(lock, wait, [this] { return ended_; });
}

CycleOutcome EarlyCycle::Finish(MessagePump& pump, const std::function<bool()>& stopped) {
    // Messages are handled between waits of 100 ms. A stop only asks the work to give up; the loop
    // still waits for its end.
    while (!WaitFor(kMessageSpacing)) {
        pump.ProcessMessages();
        if (stopped()) {
            GiveUp();
        }
    }
    const std::lock_guard lock(mutex_);
    if (error_) {
        std::rethrow_exception(error_);
    }
    return outcome_;
}

}  // namespace ddns
