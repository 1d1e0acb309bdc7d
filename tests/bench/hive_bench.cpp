// A hive of 20,000 values: how long a parse takes, how long the settings load takes through the
// file store, and a read of every value.
#include <chrono>
#include <cstdio>
#include <string>

#include "integration/temp_dir.h"
#include "platform/posix/registry_file.h"
#include "settings/settings_names.h"
#include "settings/settings_store.h"
#include "unit/fake_parts.h"
#include "unit/fake_protection.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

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
    ddns::test::FakeProtection protection;
    ddns::PasswordCodec codec(protection);
    ddns::SettingsStore store(file, codec);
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
