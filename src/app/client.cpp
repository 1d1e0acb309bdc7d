// The tray program's composition root: an engine and the window's rules over one system's parts.
#include "app/client.h"

namespace ddns {

Client::Client(const SystemParts& system, const FaceParts& face)
    : engine_(system, face.pump, face.errorBox, face.ticks, face.retryTicks),
      home_(engine_.cycle(), engine_.config()),
      autoStart_(system.autoStartEntries, system.place.ExecutablePath()),
      mainForm_(engine_.config(), engine_.store(), autoStart_, home_, engine_.timer(),
                face.errorBox, face.view) {
    engine_.Listen(mainForm_);
}

}  // namespace ddns
