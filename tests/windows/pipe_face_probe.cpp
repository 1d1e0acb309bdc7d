// Speaks to the engine's named pipe as a face would: sends its first argument ("\n" in it for a
// line feed), then holds the pipe until the file its second argument names exists, so that what
// the engine keeps for this face's sake can be seen before it goes and after.
// Usage: pipe_face_probe.exe REQUESTS GO_FILE
#include <windows.h>

#include <cstdio>
#include <string>

#include "engine_pipe_test_client.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pipe_face_probe.exe REQUESTS GO_FILE\n");
        return 2;
    }
    std::string requests = argv[1];
    for (std::size_t at; (at = requests.find("\\n")) != std::string::npos;) {
        requests.replace(at, 2, "\n");
    }
    HANDLE pipe = engine_pipe::Open();
    if (pipe == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "the engine's pipe cannot be opened (%lu)\n", GetLastError());
        return 1;
    }
    bool closed = false;
    engine_pipe::ReadUntil(pipe, "\n\n", closed);  // the welcome
    DWORD written = 0;
    const bool sent =
        WriteFile(pipe, requests.data(), static_cast<DWORD>(requests.size()), &written, nullptr) &&
        written == requests.size();
    while (sent && GetFileAttributesA(argv[2]) == INVALID_FILE_ATTRIBUTES) {
        Sleep(100);
    }
    CloseHandle(pipe);
    return sent ? 0 : 1;
}
