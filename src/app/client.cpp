#include "app/client.h"

namespace ddns {

Client::Client(const SystemParts& system, const FaceParts& face)
    : pump_(face.pump),
      codec_(system.protection),
      autoStart_(system.autoStartEntries, system.place.ExecutablePath()),
      cycleErrorBox_(face.errorBox, config_),
      runner_(system.starter, face.pump),
      networkWait_(face.pump),
      IdHTTP1(system.connector, networkWait_),
      check_(config_, system.hive, runner_, IdHTTP1, system.addressEchoUrl, &system.interfaces),
      builder_(system.curl, system.updateUrl),
      Timer1(face.ticks),
      cycle_(config_, check_, builder_, runner_, system.place, Timer1, {face.retryTicks}),
      store_(system.hive, codec_),
      mainForm_(config_, store_, autoStart_, cycle_, Timer1, face.errorBox, face.view) {
    cycleErrorBox_.Attach(cycle_);
    networkWait_.Attach(cycle_);
    // The status first, so it is right while a box waits for the user.
    cycle_.Listen(mainForm_);
    cycle_.Listen(cycleErrorBox_);
}

void Client::TakeOver(EarlyCycle& early) {
    cycle_.BeginWith([this, &early] {
        CycleOutcome outcome = early.Finish(pump_, [this] { return cycle_.Stopped(); });
        IdHTTP1.TakeSession(early.echo());
        return outcome;
    });
}

}  // namespace ddns
