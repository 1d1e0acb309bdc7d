// The update cycle: when cycles run, one at a time, and what their outcome plans.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "core/address_check.h"
#include "core/clock.h"
#include "core/command_runner.h"
#include "core/cycle_outcome.h"
#include "core/cycle_work.h"
#include "core/interval_timer.h"
#include "core/process_place.h"
#include "core/retry_schedule.h"
#include "core/system_events.h"
#include "core/update_command.h"
#include "settings/client_config.h"

namespace ddns {

// The timer interval for an interval list index; 15 minutes for any index the list lacks.
std::chrono::milliseconds IntervalForIndex(int index);

// The clocks and the one-shot timer a cycle plans its next attempt with.
struct CycleTime {
    TickSource& retryTicks;  // started for one wait, stopped when it fires
    const MonotonicClock& monotonic = SteadyClock();
    const WallClock& wall = SystemWallClock();
};

// One pass of the program's job: find the address and, when it changed or an update is forced,
// send the update. A cycle asked for while one is working (from a tick, a button or a save
// handled while it waits for a child or the address echo) runs right after it instead of
// inside it; any number of such requests make one further cycle, and the override box keeps a
// forced update until a cycle takes it. A cycle that only waits for the user to close its
// error box is not working: requests then run at once, inside the wait, so an unattended box
// holds back no update. Each cycle ends with an outcome that its listeners hear of; after a
// failure that a later attempt can mend, the next one comes by the retry schedule.
class UpdateCycle : public SystemEventSink {
public:
    static constexpr std::chrono::minutes kExtraCheckSpacing{1};
    // The least time between two cycles asked for from outside: one that asks without end
    // cannot make the program hammer the address echo.
    static constexpr std::chrono::seconds kAskedSpacing{1};

    UpdateCycle(ClientConfig& config, AddressCheck& check, const UpdateCommandBuilder& builder,
                CommandRunner& runner, ProcessPlace& place, IntervalTimer& timer, CycleTime time)
        : config_(config),
          work_(config, check, builder, runner, place),
          timer_(timer),
          time_(time) {}

    // Hears of every cycle's end, in the order the listeners were added.
    void Listen(CycleListener& listener) { listeners_.push_back(&listener); }

    void UpdateDNS();
    // The settings were saved: a cycle runs at once when `mustSend` says the update would
    // differ or the override box is ticked.
    void SettingsSaved(bool mustSend);
    // Work begun before the cycles could run (at start-up, on a thread of its own): the next
    // cycle takes its outcome in place of working, and ends as any other.
    void BeginWith(std::function<CycleOutcome()> work) { begun_ = std::move(work); }
    void ApplyInterval();
    void Timer1Timer() {
        if (!elsewhere_)
            UpdateDNS();
    }
    // The one-shot timer of a retry or a deferred extra check fired.
    void RetryTimer();
    // The machine woke or gained an address: one check at once, at most one a minute.
    void OnSystemEvent(SystemEvent event) override;
    // A cycle asked for from outside the program: at once, or when kAskedSpacing has passed
    // since the last one asked for; one asked sooner is put off, never dropped.
    void Asked() { Spaced(lastAsked_, kAskedSpacing); }
    // A cycle as soon as the message loop is back, by the one-shot timer: the caller answers
    // first.
    void Soon() { ArmRetry(std::chrono::milliseconds(0)); }

    // Another runs the cycles for this store (`ask` asks it for one; nullptr: they run here
    // again): no timer or event starts one here, and a cycle asked for goes to `ask`, but for
    // work begun here, which is finished here.
    void RunElsewhere(std::function<void()> ask);
    // The outcome of a cycle run elsewhere, told as this cycle's; a box it opens is no cycle's.
    void Relay(const CycleOutcome& outcome);
    // The outcome being told is one relayed, not one of a cycle run here.
    bool Relaying() const { return relaying_; }

    // Holds `gate` while a cycle checks and sends (see CycleWork::Guard).
    void Guard(CycleGate& gate, NetworkWait& wait) { work_.Guard(gate, wait); }
    // Verifies each cycle's record (see CycleWork::Verify).
    void Verify(ZoneServers& zone, NetworkWait& wait) { work_.Verify(zone, wait); }
    // Tells what the gateway shows of the address's reach (see CycleWork::Explain).
    void Explain(GatewayAddress& gateway, NetworkWait& wait) { work_.Explain(gateway, wait); }

    // The program ends: no cycle starts from now on, and those asked for meanwhile are dropped.
    // A cycle that runs finishes its step, and what waits for the network gives up.
    void Stop();
    bool Stopped() const { return stopped_; }

    // An error box opened by the innermost running cycle waits for the user, and has closed. A
    // box about a relayed outcome is no cycle's: one that works goes on holding requests back.
    void BoxOpened() {
        if (!relaying_)
            waitingAt_ = depth_;
    }
    void BoxClosed() {
        if (!relaying_)
            waitingAt_ = 0;
    }

private:
    void RunCycle();
    // A cycle now, or by the one-shot timer once `spacing` has passed since `last` ran.
    void Spaced(std::optional<MonotonicClock::TimePoint>& last, std::chrono::milliseconds spacing);
    void Tell(const CycleOutcome& outcome);
    CycleOutcome Work();
    // Starts the one-shot timer for `wait`, unless it already fires sooner.
    void ArmRetry(std::chrono::milliseconds wait);
    void DisarmRetry();

    ClientConfig& config_;
    CycleWork work_;
    std::function<CycleOutcome()> begun_;
    std::function<void()> elsewhere_;
    IntervalTimer& timer_;
    CycleTime time_;
    std::vector<CycleListener*> listeners_;
    RetrySchedule schedule_;
    std::optional<MonotonicClock::TimePoint> retryAt_;
    std::optional<MonotonicClock::TimePoint> lastExtraCheck_;
    std::optional<MonotonicClock::TimePoint> lastAsked_;
    int depth_ = 0;      // cycles running, one inside the other's box wait
    int waitingAt_ = 0;  // the depth whose cycle waits for its error box; 0 for none
    bool requested_ = false;
    bool relaying_ = false;
    bool stopped_ = false;
};

}  // namespace ddns
