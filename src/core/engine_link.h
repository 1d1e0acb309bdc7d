// The engine as its faces reach it, and what it asks of its own service.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/cycle_outcome.h"
#include "core/settings_message.h"
#include "settings/client_config.h"

namespace ddns {

// The engine that runs the cycles for the machine's store, as a program that only shows them
// (its face) reaches it.
class EngineLink {
public:
    virtual ~EngineLink() = default;
    // Whether the engine lets this user announce a Save of the machine's settings, or force an
    // update.
    virtual bool MaySave() const = 0;
    // Whether a Save goes to the engine only with an administrator's approval, which the system
    // asks for: the Save button says so.
    virtual bool SaveAsksApproval() const = 0;
    // `forced` only when MaySave.
    virtual void AskCycle(bool forced) = 0;
    // Hands a Save's settings to the engine, which stores them and runs a cycle at once, forced
    // or not. Answers why it did not store them; nullopt once stored.
    virtual std::optional<std::string> HandSettings(const ClientConfig& config, bool forced) = 0;
    // Hands the window's unsaved edits over, which the engine's cycles use from now on; only
    // when MaySave.
    virtual void HandEdits(const ClientConfig& config) = 0;
};

// How often a program with no engine looks for one that may have come, unless it is told.
inline constexpr std::chrono::milliseconds kEngineLookWhileAlone{2000};

// What tells a program with no engine that one may have come, so that it need not look now and
// then.
class EngineArrivals {
public:
    virtual ~EngineArrivals() = default;
    // Readies the news of the next engine to come. Answers when to look anyway: nullopt when the
    // news will come.
    virtual std::optional<std::chrono::milliseconds> Await() = 0;
};

// The face's connection to an engine, which may come and go.
class EngineConnection : public EngineLink {
public:
    // Connects when not connected; whether connected now. Never waits for long.
    virtual bool Connect() = 0;
    // Takes the outcomes that arrived; false when the engine went away (or spoke garbage), and
    // the connection is closed.
    virtual bool Receive(std::vector<CycleOutcome>& outcomes) = 0;
    // Why the engine let this program go, when it said so, told once.
    virtual std::optional<std::string> TakeLetGo() = 0;
};

}  // namespace ddns

namespace ddns {

// What the engine's faces may ask of it.
class EngineRequests {
public:
    virtual ~EngineRequests() = default;
    virtual void CycleAsked(bool forced) = 0;
    // The machine's store was written by one who may: read it and run a cycle.
    virtual void SaveAnnounced(bool forced) = 0;
    // A face of one who may change the settings handed them over: store them and run a cycle
    // soon. Answers why they were not stored; nullopt once stored.
    virtual std::optional<std::string> SettingsHanded(const SettingsValues& values,
                                                      bool forced) = 0;
    // A face of one who may handed over its window's unsaved edits: the cycles use them.
    virtual void EditsHanded(const SettingsValues& values) = 0;
    // The face that handed edits over went: they are lost, as with the program that held them.
    virtual void EditsWithdrawn() = 0;
};

// Where the engine tells its faces what it has to say (an encoded block).
class EngineAudience {
public:
    virtual ~EngineAudience() = default;
    virtual void Publish(const std::string& block) = 0;
};

}  // namespace ddns
