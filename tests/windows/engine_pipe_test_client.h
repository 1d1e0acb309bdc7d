// A client of the engine's named pipe for the tests: opened as a face opens it, read with a bound.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

namespace engine_pipe {

inline constexpr const char* kPipe = "\\\\.\\pipe\\VarkelNET.DDNSClient.Engine";

inline HANDLE Open() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        HANDLE pipe =
            CreateFileA(kPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe != INVALID_HANDLE_VALUE)
            return pipe;
        // Busy: every instance is taken. Not found: the engine is between two instances, as
        // after it let a client go.
        const DWORD error = GetLastError();
        if (error == ERROR_PIPE_BUSY)
            WaitNamedPipeA(kPipe, 200);
        else if (error == ERROR_FILE_NOT_FOUND)
            Sleep(100);
        else
            return pipe;
    }
    return INVALID_HANDLE_VALUE;
}

// What the pipe says until `marker` has come, the pipe closes, or 10 s have passed; `closed`
// tells whether the engine let the client go.
inline std::string ReadUntil(HANDLE pipe, const std::string& marker, bool& closed) {
    std::string got;
    closed = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.find(marker) == std::string::npos && std::chrono::steady_clock::now() < until) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
            closed = true;
            break;
        }
        if (available == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        char buffer[4096];
        DWORD read = 0;
        if (!ReadFile(pipe, buffer, available < sizeof(buffer) ? available : sizeof(buffer), &read,
                      nullptr)) {
            closed = true;
            break;
        }
        got.append(buffer, read);
    }
    return got;
}

}  // namespace engine_pipe
