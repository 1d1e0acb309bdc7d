#include "app/client.h"

namespace ddns {

Client::Client(const PlatformParts& parts)
    : codec_(parts.protection),
      autoStart_(parts.autoStartEntries, parts.place.ExecutablePath()),
      cycleErrorBox_(parts.errorBox),
      runner_(parts.starter, parts.pump, cycleErrorBox_),
      IdHTTP1(parts.connector),
      check_(config_, parts.hive, runner_, IdHTTP1, parts.addressEchoUrl),
      builder_(parts.curl, parts.updateUrl),
      Timer1(parts.ticks),
      cycle_(config_, check_, builder_, runner_, parts.place, Timer1),
      store_(parts.hive, codec_),
      mainForm_(config_, store_, autoStart_, cycle_, Timer1, parts.errorBox, parts.view) {
    cycleErrorBox_.Attach(cycle_);
}

}  // namespace ddns
