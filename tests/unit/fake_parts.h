#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/command_runner.h"
#include "core/http_client.h"
#include "core/interval_timer.h"
#include "core/process_place.h"
#include "settings/autostart.h"

namespace ddns::test {

// A run that ended by itself.
inline CommandResult Exited(int status, std::string output) {
    CommandResult result;
    result.end = CommandResult::End::Exited;
    result.exitStatus = status;
    result.output = std::move(output);
    return result;
}

// A run the runner ended, or that never started.
inline CommandResult EndedAs(CommandResult::End end, std::string output = "") {
    CommandResult result;
    result.end = end;
    result.output = std::move(output);
    return result;
}

// Small stand-ins for the outside things a form or cycle touches, when a test only needs them
// to be there.
class NoPump : public MessagePump {
public:
    void ProcessMessages() override {}
};

class RecordingBox : public ErrorBox {
public:
    std::vector<std::string> shown;
    void ShowError(const std::string& message) override { shown.push_back(message); }
};

// Autostart entries in memory.
class FakeEntries : public AutoStartEntries {
public:
    std::map<std::string, std::string> entries;
    bool writable = true;
    std::string where = "memory";
    bool Write(const std::string& name, const std::string& command) override {
        if (writable)
            entries[name] = command;
        return writable;
    }
    bool Remove(const std::string& name) override { return writable && entries.erase(name) > 0; }
    bool Exists(const std::string& name) override { return entries.contains(name); }
    std::string Where(const std::string&) const override { return where; }
    std::optional<std::string> staysOn;  // a machine's entry this user cannot turn off
    std::optional<std::string> StaysOn(const std::string&) override { return staysOn; }
};

class CountingRunner : public CommandRunner {
public:
    int runs = 0;
    std::function<void()> onRun;      // what the test looks at while the command runs
    std::vector<std::string> inputs;  // what each run was handed on its standard input
    std::string output;               // what each run prints
    CommandResult Run(const std::string&, const std::optional<std::string>& input) override {
        ++runs;
        inputs.push_back(input.value_or(""));
        if (onRun)
            onRun();
        return Exited(0, output);
    }
};

class EchoOf : public AddressEcho {
public:
    std::string body = "2.2.2.2";
    EchoAnswer Get(const std::string&) override { return body; }
};

class NoTicks : public TickSource {
public:
    void Start(std::chrono::milliseconds) override {}
    void Stop() override {}
};

class FixedPlace : public ProcessPlace {
public:
    std::string ExecutablePath() override { return "/opt/ddns/client"; }
    std::string ExecutableFolder() override { return "/opt/ddns/"; }
    bool SetCurrentDirectory(const std::string&) override { return true; }
};

}  // namespace ddns::test
