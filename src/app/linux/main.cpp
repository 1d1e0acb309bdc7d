#include "app/build_settings.h"
#include "app/linux/desktop_app.h"

int main(int argc, char** argv) {
    return ddns::RunDesktopApp(argc, argv, ddns::kBuildSettings);
}
