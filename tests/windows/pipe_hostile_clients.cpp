// Clients of the engine's named pipe that break its rules, as a table: each row sends what it
// sends and says what the engine must answer before it lets the client go. Prints one line per
// row, "ok - ..." or "not ok - ...", and ends with status 1 when any row failed. Under Wine every
// client is the same administrator, so the refusal of a Save by a standard user is not a row.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine_pipe_test_client.h"

namespace {

using engine_pipe::Open;
using engine_pipe::ReadUntil;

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
