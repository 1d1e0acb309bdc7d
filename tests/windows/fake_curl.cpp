// Stands in for curl.exe beside the tests: writes the command line it was given and everything
// on its standard input to files in the current directory, byte for byte, and answers "OK";
// while a file "curl-fails" is there, it ends as curl does when the service cannot be reached.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

int main() {
    _setmode(_fileno(stdin), _O_BINARY);
    if (FILE* args = std::fopen("curl-args.txt", "wb")) {
        std::fputs(GetCommandLineA(), args);
        std::fclose(args);
    }
    if (FILE* input = std::fopen("curl-stdin.txt", "wb")) {
        int c;
        while ((c = std::getchar()) != EOF)
            std::fputc(c, input);
        std::fclose(input);
    }
    if (GetFileAttributesA("curl-fails") != INVALID_FILE_ATTRIBUTES) {
        return 7;
    }
    std::fputs("OK", stdout);
    return 0;
}
