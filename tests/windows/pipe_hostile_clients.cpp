// Clients of the engine's named pipe that break its rules, as a table: each row sends what it
// sends and says what the engine must answer before it lets the client go. Prints one line per
// row, "ok - ..." or "not ok - ...", and ends with status 1 when any row failed. Under Wine every
// client is the same administrator, so the refusal of a Save by a standard user is not a row.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* kPipe = "\\\\.\\pipe\\VarkelNET.DDNSClient.Engine";

HANDLE Open() {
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
std::string ReadUntil(HANDLE pipe, const std::string& marker, bool& closed) {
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

bool SentAndRefused(const std::string& send, const std::string& reason) {
    HANDLE pipe = Open();
    if (pipe == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool closed = false;
    ReadUntil(pipe, "\n\n", closed);  // the welcome
    DWORD written = 0;
    WriteFile(pipe, send.data(), static_cast<DWORD>(send.size()), &written, nullptr);
    const std::string got = ReadUntil(pipe, "reason=" + reason + "\n\n", closed);
    ReadUntil(pipe, "\x01", closed);  // nothing more comes: the pipe closes
    CloseHandle(pipe);
    const bool refused = got.find("reason=" + reason) != std::string::npos && closed;
    if (!refused)
        std::printf("#   got \"%s\", closed=%d\n", got.c_str(), closed ? 1 : 0);
    return refused;
}

bool OneTooMany() {
    std::vector<HANDLE> held;
    for (int i = 0; i < 8; ++i) {
        held.push_back(Open());
    }
    HANDLE last = Open();
    bool closed = false;
    const std::string got =
        last == INVALID_HANDLE_VALUE ? "" : ReadUntil(last, "reason=too many connections", closed);
    for (HANDLE pipe : held) {
        if (pipe != INVALID_HANDLE_VALUE)
            CloseHandle(pipe);
    }
    if (last != INVALID_HANDLE_VALUE)
        CloseHandle(last);
    return got.find("reason=too many connections") != std::string::npos;
}

}  // namespace

int main() {
    struct Row {
        const char* label;
        bool (*run)();
    };
    const Row rows[] = {
        {"garbage is refused as an unknown request",
         [] { return SentAndRefused("bogus\n", "unknown request"); }},
        {"binary bytes are refused as an unknown request",
         [] { return SentAndRefused(std::string("\0\xff\n", 3), "unknown request"); }},
        {"an oversized line is refused as too long",
         [] { return SentAndRefused(std::string(5000, 'u'), "request too long"); }},
        {"a line begun and never ended is refused as too slow",
         [] { return SentAndRefused("upd", "request too slow"); }},
        {"one connection more than a user may hold is refused", OneTooMany},
        {"after them all, a client is still welcomed (once the engine has seen the others go)",
         [] {
             Sleep(500);
             HANDLE pipe = Open();
             bool closed = false;
             const std::string got =
                 pipe == INVALID_HANDLE_VALUE ? "(no pipe)" : ReadUntil(pipe, "may-save=", closed);
             const bool welcomed = got.find("engine\n") == 0;
             if (!welcomed)
                 std::printf("#   got \"%s\"\n", got.c_str());
             if (pipe != INVALID_HANDLE_VALUE)
                 CloseHandle(pipe);
             return welcomed;
         }},
    };
    int failed = 0;
    for (const Row& row : rows) {
        const bool good = row.run();
        failed += good ? 0 : 1;
        std::printf("%s - the pipe: %s\n", good ? "ok" : "not ok", row.label);
    }
    return failed ? 1 : 0;
}
