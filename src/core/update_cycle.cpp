// The update cycle: when cycles run, one at a time, and what their outcome plans.
#include "core/update_cycle.h"

#include <utility>

namespace ddns {

std::chrono::milliseconds IntervalForIndex(int index) {
    static constexpr int kMinutes[] = {5, 15, 30, 90};
    const int minutes = index >= 0 && index < 4 ? kMinutes[index] : 15;
    return std::chrono::minutes(minutes);
}

void UpdateCycle::ApplyInterval() {
    timer_.SetInterval(IntervalForIndex(config_.ComboBox1));
}

void UpdateCycle::Stop() {
    stopped_ = true;
    DisarmRetry();
}

void UpdateCycle::UpdateDNS() {
    if (stopped_) {
        return;
    }
    // Work begun here before another took the cycles over is finished here: it may be sending.
    if (elsewhere_ && !begun_) {
        elsewhere_();
        return;
    }
    requested_ = true;
    if (depth_ != waitingAt_) {
        return;  // the working cycle's loop picks it up
    }
    ++depth_;
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{depth_};
    while (requested_ && !stopped_) {
        requested_ = false;
        RunCycle();
        if (elsewhere_) {
            if (std::exchange(requested_, false)) {
                elsewhere_();  // asked for meanwhile: to run where the cycles run now
            }
            break;
        }
    }
}

void UpdateCycle::SettingsSaved(bool mustSend) {
    if (mustSend || config_.chkOverride) {
        UpdateDNS();
    }
}

void UpdateCycle::RunElsewhere(std::function<void()> ask) {
    elsewhere_ = std::move(ask);
    if (elsewhere_) {
        DisarmRetry();
    }
}

void UpdateCycle::RetryTimer() {
    DisarmRetry();
    if (!elsewhere_) {
        UpdateDNS();
    }
}

void UpdateCycle::OnSystemEvent(SystemEvent) {
    if (elsewhere_) {
        return;  // where the cycles run hears of it too
    }
    Spaced(lastExtraCheck_, kExtraCheckSpacing);
}

void UpdateCycle::Spaced(std::optional<MonotonicClock::TimePoint>& last,
                         std::chrono::milliseconds spacing) {
    const auto now = time_.monotonic.Now();
    if (last && now - *last < spacing) {
        ArmRetry(std::chrono::ceil<std::chrono::milliseconds>(*last + spacing - now));
        return;
    }
    last = now;
    UpdateDNS();
}

void UpdateCycle::ArmRetry(std::chrono::milliseconds wait) {
    const auto at = time_.monotonic.Now() + wait;
    if (retryAt_ && *retryAt_ <= at) {
        return;
    }
    retryAt_ = at;
    time_.retryTicks.Start(wait);
}

void UpdateCycle::DisarmRetry() {
    if (retryAt_) {
        retryAt_.reset();
        time_.retryTicks.Stop();
    }
}

CycleOutcome UpdateCycle::Work() {
    if (begun_) {
        return std::exchange(begun_, nullptr)();
    }
    return work_.Run([this] { return stopped_; });
}

void UpdateCycle::RunCycle() {
    CycleOutcome outcome = Work();
    if (stopped_) {
        return;  // the program ends: nothing more to show or plan
    }
    outcome.when = time_.wall.Now();
    if (const auto wait = schedule_.After(outcome, timer_.UntilTick())) {
        ArmRetry(*wait);
    } else if (!outcome.CallsForRetry()) {
        DisarmRetry();
    }
    if (retryAt_) {
        outcome.nextTry = outcome.when + std::chrono::duration_cast<WallTime::duration>(
                                             *retryAt_ - time_.monotonic.Now());
    }
    Tell(outcome);
}

void UpdateCycle::Relay(const CycleOutcome& outcome) {
    const bool relaying = std::exchange(relaying_, true);
    Tell(outcome);
    relaying_ = relaying;
}

void UpdateCycle::Tell(const CycleOutcome& outcome) {
    for (CycleListener* listener : listeners_) {
        listener->CycleEnded(outcome);
    }
}

}  // namespace ddns
