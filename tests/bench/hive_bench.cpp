// A hive of 20,000 values: how long a parse takes, how long the settings load takes through the
// file store, and a read of every value.
#include <chrono>
#include <cstdio>
#include <string>

#include "integration/temp_dir.h"
#include "platform/posix/hive_file.h"
#include "settings/settings_names.h"
#include "settings/settings_store.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

class NoEntries : public ddns::AutoStartEntries {
public:
    bool Write(const std::string&, const std::string&) override { return true; }
    bool Remove(const std::string&) override { return true; }
    bool Exists(const std::string&) override { return false; }
    std::string Where(const std::string&) const override { return {}; }
};
class NoProtection : public ddns::MachineProtection {
public:
    std::optional<std::string> Protect(const std::string& clear) override { return clear; }
    std::optional<std::string> Unprotect(const std::string& block) override { return block; }
};
class NoCycle : public ddns::CycleControl {
public:
    void ApplyInterval() override {}
    void UpdateDNS() override {}
};

}  // namespace

int main() {
    constexpr int kValues = 20000;
    std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\";
    text += ddns::NormalizeKeyPath(ddns::kSettingsKey);
    text += "]\n\"username\"=\"bob\"\n";
    for (int i = 0; i < kValues; ++i) {
        text += "\"extra" + std::to_string(i) + "\"=\"value " + std::to_string(i) + "\"\n";
    }
    std::string error;
    auto start = Clock::now();
    const auto hive = ddns::ParseHive(text, error);
    std::printf("parse of %d values (%zu bytes): %.1f ms%s\n", kValues, text.size(),
                Milliseconds(Clock::now() - start), hive ? "" : " (failed)");

    ddns::test::TempDir dir;
    ddns::test::WriteFile(dir / "settings.reg", text);
    ddns::HiveFile file(dir.path());
    NoEntries entries;
    ddns::AutoStart autoStart(entries, "/usr/bin/ddns");
    NoProtection protection;
    ddns::PasswordCodec codec(protection);
    NoCycle cycle;
    ddns::SettingsStore store(file, codec, autoStart, cycle);
    ddns::ClientConfig config;
    start = Clock::now();
    store.LoadSettings(config);  // writes the missing defaults, so the file is rewritten once
    std::printf("settings load from that file: %.1f ms\n", Milliseconds(Clock::now() - start));

    start = Clock::now();
    int found = 0;
    for (int i = 0; i < kValues; ++i) {
        found += file.QueryValue(ddns::kSettingsKey, "extra" + std::to_string(i)).has_value();
    }
    std::printf("%d reads of its values: %.1f ms\n", found, Milliseconds(Clock::now() - start));
    return 0;
}
