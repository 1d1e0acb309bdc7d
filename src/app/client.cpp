#include "app/client.h"

namespace ddns {

Client::Client(const PlatformParts& parts)
    : pump_(parts.pump),
      codec_(parts.protection),
      autoStart_(parts.autoStartEntries, parts.place.ExecutablePath()),
      cycleErrorBox_(parts.errorBox, config_),
      runner_(parts.starter, parts.pump),
      networkWait_(parts.pump),
      IdHTTP1(parts.connector, networkWait_),
      check_(config_, parts.hive, runner_, IdHTTP1, parts.addressEchoUrl, &parts.interfaces),
      builder_(parts.curl, parts.updateUrl),
      Timer1(parts.ticks),
      cycle_(config_, check_, builder_, runner_, parts.place, Timer1, {parts.retryTicks}),
      store_(parts.hive, codec_),
      mainForm_(config_, store_, autoStart_, cycle_, Timer1, parts.errorBox, parts.view) {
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
