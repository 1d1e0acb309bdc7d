#include "app/engine_service.h"

#include <exception>

#include "core/engine_messages.h"
#include "core/status_text.h"

namespace ddns {
namespace {

// What makes two outcomes the same to the log: not their time, nor when the next try comes.
std::string LogKey(const CycleOutcome& o) {
    return std::to_string(static_cast<int>(o.kind)) + '\n' + o.address + '\n' + o.address6 + '\n' +
           o.ipv6Missing + '\n' + std::to_string(static_cast<int>(o.checkFailure)) + '\n' +
           std::to_string(static_cast<int>(o.deliveryFailure)) + '\n' +
           std::to_string(o.exitStatus) + '\n' + o.serviceText + '\n' + o.scriptErrorText;
}

}  // namespace

EngineService::EngineService(Engine& engine, EngineAudience& audience,
                             std::function<void(const std::string&)> log)
    : engine_(engine), audience_(audience), log_(std::move(log)) {
    engine_.Listen(*this);
}

bool EngineService::Load() {
    try {
        engine_.store().LoadSettings(engine_.config());
        return true;
    } catch (const std::exception& e) {
        log_(std::string("the settings cannot be read: ") + e.what());
        return false;
    }
}

void EngineService::Start() {
    engine_.config().SelectInterval(kDefaultInterval);
    Load();
    engine_.cycle().ApplyInterval();
    engine_.timer().SetEnabled(true);
    engine_.cycle().UpdateDNS();
}

void EngineService::CycleAsked() {
    const auto now = std::chrono::steady_clock::now();
    if (lastAsked_ && now - *lastAsked_ < kAskedSpacing) {
        return;
    }
    lastAsked_ = now;
    engine_.cycle().UpdateDNS();
}

void EngineService::SaveAnnounced(bool forced) {
    if (!Load()) {
        return;
    }
    engine_.config().chkOverride = engine_.config().chkOverride || forced;
    engine_.cycle().ApplyInterval();
    engine_.cycle().UpdateDNS();
}

void EngineService::CycleEnded(const CycleOutcome& outcome) {
    lastBlock_ = EncodeOutcome(outcome);
    audience_.Publish(lastBlock_);
    std::string key = LogKey(outcome);
    if (key == lastLogged_) {
        return;
    }
    lastLogged_ = std::move(key);
    const ClientConfig& config = engine_.config();
    std::string line = StatusText(outcome, config.rbDefaultHostname ? config.edtHostname : "");
    for (const std::string* text : {&outcome.errorText, &outcome.scriptErrorText}) {
        if (!text->empty()) {
            line += " (" + *text + ")";
        }
    }
    log_(line);
}

}  // namespace ddns
