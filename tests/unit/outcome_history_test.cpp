// The last outcomes kept beside the settings, and "History…" showing them.
#include "core/outcome_history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ui/main_form.h"
#include "unit/form_parts.h"

namespace ddns::test {
namespace {

using ::testing::HasSubstr;

class ShownHistory : public FormPlatform {
public:
    std::vector<std::string> shown;
    void ShowWindow() override {}
    void HideWindow() override {}
    void SetTrayActive(bool) override {}
    void ShowStatus(const std::string&, bool) override {}
    void Notify(const std::string&, const std::string&) override {}
    std::optional<std::string> RunOpenDialog(const std::string&) override { return std::nullopt; }
    void ShowApplicationError(const std::string&) override {}
    void Terminate() override {}
    void ShowHistory(const std::string& text) override { shown.push_back(text); }
};

class OutcomeHistoryTest : public ::testing::Test, protected FormParts {
protected:
    OutcomeHistory history{cycle, store, config};
    RecordingBox box;
    ShownHistory platform;
    TmainForm form{config, store, autoStart, home, timer, box, platform};

    static CycleOutcome Updated(const std::string& address) {
        CycleOutcome outcome;
        outcome.kind = CycleOutcome::Kind::Updated;
        outcome.address = address;
        return outcome;
    }
};

// The newest first, at most twenty; an outcome the same to the user as the last is not kept
// again, and neither is one a followed engine ran, which that engine keeps.
TEST_F(OutcomeHistoryTest, KeepsTheLastTwentyThatToldSomethingNew) {
    form.History1Click();
    EXPECT_THAT(platform.shown, ::testing::ElementsAre(kNoHistoryText));

    for (int i = 1; i <= 25; ++i) {
        history.CycleEnded(Updated("192.0.2." + std::to_string(i)));
        history.CycleEnded(Updated("192.0.2." + std::to_string(i)));
    }
    cycle.Listen(history);
    cycle.Relay(Updated("198.51.100.1"));
    const std::vector<std::string> lines = store.History();
    ASSERT_EQ(lines.size(), kHistoryLength);
    EXPECT_THAT(lines.front(), HasSubstr("192.0.2.25 \xE2\x80\x94 updated"));
    EXPECT_THAT(lines.back(), HasSubstr("192.0.2.6 \xE2\x80\x94 updated"));

    form.History1Click();
    ASSERT_EQ(platform.shown.size(), 2u);
    EXPECT_EQ(platform.shown.back().find(lines.front() + "\n"), 0u);
    EXPECT_THAT(platform.shown.back(), HasSubstr(lines.back() + "\n"));
}

}  // namespace
}  // namespace ddns::test
