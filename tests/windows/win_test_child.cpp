// A small program for the Windows runner's tests; each mode does one thing a real child may do.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "print") {
        const long total = std::atol(argv[2]);
        for (long i = 0; i < total; ++i)
            std::putchar('a' + static_cast<int>(i % 26));
    } else if (mode == "oem") {
        std::putchar(0x81);  // u with diaeresis in OEM code pages 437 and 850
    } else if (mode == "cat") {
        int c;
        while ((c = std::getchar()) != EOF)
            std::putchar(c);
        std::fputs("<EOF>", stdout);
    } else if (mode == "fail") {  // print a text, then end with a status
        std::fputs(argv[2], stdout);
        return std::atoi(argv[3]);
    } else if (mode == "hang") {  // never ends, nor does the copy it starts; its id goes to a file
        std::fputs("started", stdout);
        std::fflush(stdout);
        char self[MAX_PATH];
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        std::string line = std::string("\"") + self + "\" sleep";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &info)) {
            if (FILE* f = std::fopen(argv[2], "w")) {
                std::fprintf(f, "%lu", info.dwProcessId);
                std::fclose(f);
            }
        }
        Sleep(INFINITE);
    } else if (mode == "sleep") {
        Sleep(INFINITE);
    } else if (mode == "stderr") {
        std::fputs("to stderr", stderr);
        std::fputs("to stdout", stdout);
    } else {
        return 2;
    }
    return 0;
}
