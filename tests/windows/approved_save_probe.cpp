// Makes a Save with an administrator's approval, as the Windows program does when its engine
// takes the user's Save only with one: PROGRAM USERNAME PASSWORD. Prints the answer ("saved",
// or why not); status 0 once stored. Run by tests/windows/engine_service_test.sh.
#include <cstdio>

#include "platform/win32/approved_save.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: approved_save_probe PROGRAM USERNAME PASSWORD\n");
        return 2;
    }
    ddns::ClientConfig config;
    config.FUsername = argv[2];
    config.FPassword = argv[3];
    const auto answer = ddns::SaveWithApproval(nullptr, argv[1], config, false);
    std::printf("%s\n", answer ? answer->c_str() : "saved");
    return answer ? 1 : 0;
}
