// The engine as the system's service, against the real service and the real curl: what a face
// saved, or was not there to see, reaches the service and the face.
#include "app/engine_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/delivery_target.h"
#include "core/engine_messages.h"
#include "integration/local_service.h"
#include "platform/posix/place_posix.h"
#include "platform/posix/process_posix.h"
#include "platform/posix/tcp_connector_posix.h"
#include "settings/password_codec.h"
#include "settings/settings_names.h"
#include "unit/fake_hive.h"
#include "unit/fake_interfaces.h"
#include "unit/fake_parts.h"
#include "unit/fake_protection.h"

namespace ddns::test {
namespace {

using ::testing::ElementsAre;

class NoFaces : public EngineAudience {
public:
    void Publish(const std::string&) override {}
};

// The outcomes a face that connects is told, in order.
std::vector<CycleOutcome::Kind> Kinds(const std::string& greeting) {
    EngineBlockReader reader;
    std::vector<EngineBlock> blocks;
    EXPECT_TRUE(reader.Add(greeting, blocks));
    std::vector<CycleOutcome::Kind> kinds;
    for (const EngineBlock& block : blocks) {
        kinds.push_back(block.outcome.kind);
    }
    return kinds;
}

class EngineServiceTest : public ::testing::Test {
protected:
    LocalService service{
        {"--account=demo:demo-pass", "--host=demo:home.example", "--host=demo:other.example"}};
    FakeHive hive;
    FakeProtection protection;
    PasswordCodec codec{protection};
    FakeEntries entries;
    PosixPlace place;
    PosixProcessStarter starter;
    TcpConnector connector;
    FakeInterfaces interfaces;
    NoPump pump;
    RecordingBox box;
    NoTicks ticks;
    NoTicks retryTicks;
    SystemParts parts{hive,
                      protection,
                      entries,
                      place,
                      starter,
                      connector,
                      interfaces,
                      "curl",
                      service.EchoUrl(),
                      service.UpdateUrl()};
    Engine engine{parts, pump, box, ticks, retryTicks};
    NoFaces faces;
    std::vector<std::string> logged;
    EngineService engineService{engine, faces,
                                [this](const std::string& line) { logged.push_back(line); }};

    // What a face writes at a Save; the engine is told afterwards.
    void FaceSaves(const std::string& password) {
        ClientConfig config;
        config.FUsername = "demo";
        config.FPassword = password;
        SettingsStore store(hive, codec);
        store.SaveSettings(config);
        store.ForgetDeliveredTarget();
    }
};

// A password saved while the engine's cycle sends the old one: that cycle ends after the face
// forgot the target and stores it again, yet the Save's cycle sends the new password.
TEST_F(EngineServiceTest, APasswordSavedWhileTheEngineSendsTheOldOneIsSent) {
    FaceSaves("typo");
    engineService.Start();
    EXPECT_TRUE(service.Updates().empty()) << "refused";

    FaceSaves("demo-pass");
    ClientConfig typo;
    typo.FUsername = "demo";
    hive.Put(kSettingsKey, names::lastTarget, Sz(DeliveryTarget(typo)));  // the old cycle's end
    engineService.SaveAnnounced(false);
    EXPECT_THAT(service.Updates(), ElementsAre("demo\thome.example\t127.0.0.1"));
}

// A refusal met while no face watched is told to every face that connects, before the last
// outcome, until an update goes through.
TEST_F(EngineServiceTest, ARefusalNobodySawGreetsEachFaceUntilAnUpdateGoesThrough) {
    using Kind = CycleOutcome::Kind;
    FaceSaves("typo");
    engineService.Start();
    EXPECT_THAT(Kinds(engineService.Greeting()), ElementsAre(Kind::Refused));
    engineService.CycleAsked(false);
    EXPECT_THAT(Kinds(engineService.Greeting()), ElementsAre(Kind::Refused, Kind::Unchanged));

    FaceSaves("demo-pass");
    engineService.SaveAnnounced(false);
    EXPECT_THAT(Kinds(engineService.Greeting()), ElementsAre(Kind::Updated));
}

// What a face hands over: its Save's request, as the engine reads it.
SettingsValues Handed(const ClientConfig& config) {
    EngineRequestReader reader;
    auto read = reader.Add(EncodeSettingsRequest(config, false), true);
    EXPECT_EQ(read.settings.size(), 1u);
    return read.settings.empty() ? SettingsValues{} : read.settings.front();
}

// Settings a face hands over are stored by the engine, which then sends them, once the face has
// its answer; settings it may not store are refused with its reason, and nothing changes.
TEST_F(EngineServiceTest, HandedOverSettingsAreStoredAndThenSent) {
    engineService.Start();
    ClientConfig typed;
    typed.FUsername = "demo";
    typed.FPassword = "demo-pass";
    typed.SetPostButton(PostButton::rbDefaultHostname, true);
    EXPECT_EQ(engineService.SettingsHanded(Handed(typed), false),
              "the settings cannot be written (Hostname string empty): nothing was saved");
    EXPECT_EQ(hive.Get(kSettingsKey, names::edtHostname), nullptr) << "nothing stored";

    typed.edtHostname = "home.example";
    EXPECT_EQ(engineService.SettingsHanded(Handed(typed), false), std::nullopt);
    EXPECT_TRUE(service.Updates().empty()) << "not before the answer";
    engine.cycle().RetryTimer();  // the loop is back
    EXPECT_THAT(service.Updates(), ElementsAre("demo\thome.example\t127.0.0.1"));
    ClientConfig stored;
    SettingsStore(hive, codec).LoadSettings(stored);
    EXPECT_EQ(stored.FPassword, "demo-pass");
    EXPECT_EQ(stored.edtHostname, "home.example");
}

// What a face hands over as its window's unsaved edits, as the engine reads them.
SettingsValues Edits(const ClientConfig& config) {
    EngineRequestReader reader;
    auto read = reader.Add(EncodeEditsRequest(config), true);
    EXPECT_THAT(read.asked, ElementsAre(EngineRequest::Edits));
    return read.settings.empty() ? SettingsValues{} : read.settings.front();
}

// A face's unsaved edits count for the engine's cycles, as they would for cycles the program ran
// itself, until that face goes and they are lost with it; they never carry the account.
TEST_F(EngineServiceTest, AFacesUnsavedEditsCountUntilTheFaceGoes) {
    ClientConfig stored;
    stored.FUsername = "demo";
    stored.FPassword = "demo-pass";
    stored.SetPostButton(PostButton::rbDefaultHostname, true);
    stored.edtHostname = "home.example";
    SettingsStore(hive, codec).SaveSettings(stored);
    engineService.Start();

    ClientConfig edited = stored;
    edited.edtHostname = "other.example";
    edited.FPassword = "typed, not saved";
    engineService.EditsHanded(Edits(edited));
    engineService.CycleAsked(false);
    engineService.EditsWithdrawn();
    engineService.CycleAsked(false);
    engine.cycle().RetryTimer();  // asked within a second of the last: put off to then
    EXPECT_THAT(service.Updates(),
                ElementsAre("demo\thome.example\t127.0.0.1", "demo\tother.example\t127.0.0.1",
                            "demo\thome.example\t127.0.0.1"));
}

}  // namespace
}  // namespace ddns::test
