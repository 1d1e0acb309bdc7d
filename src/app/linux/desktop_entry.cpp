// The window module's one entry point, which the start-up finds beside the core library.
#include "app/linux/desktop_app.h"

// The window's module is loaded by name: this is all it shows of itself.
extern "C" __attribute__((visibility("default"))) int ddns_run_desktop(
    const ddns::DesktopStart* start) {
    return ddns::RunDesktopApp(*start);
}
