// The Linux executable: a few lines that call the core library's start-up.
#include "app/build_settings.h"
#include "app/linux/launch.h"

int main(int argc, char** argv) {
    return ddns::StartDesktop(argc, argv, ddns::kBuildSettings);
}
