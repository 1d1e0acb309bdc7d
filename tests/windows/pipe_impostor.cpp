// An ordinary program that takes the engine's pipe name while no engine runs and greets every
// client as the engine would. Run by tests/windows/engine_service_test.sh until it is killed: a
// face must not follow it.
#include <windows.h>

#include <vector>

#include "platform/win32/engine_pipe_server.h"

int main() {
    static constexpr char kWelcome[] = "engine\nmay-save=1\n\n";
    std::vector<HANDLE> held;  // its clients stay connected, hearing nothing more
    for (;;) {
        HANDLE pipe = CreateNamedPipeA(ddns::kEnginePipeName, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                       PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) {
            return 1;
        }
        if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
            CloseHandle(pipe);
            continue;
        }
        DWORD written = 0;
        WriteFile(pipe, kWelcome, sizeof kWelcome - 1, &written, nullptr);
        held.push_back(pipe);
    }
}
