// The running program's place on Windows: its path and current folder.
#include "platform/win32/windows_api.h"

#include "platform/win32/place_win32.h"

namespace ddns {

std::string Win32Place::ExecutablePath() {
    std::string path(MAX_PATH, '\0');
    while (true) {
        // A return equal to the buffer size means the path was cut, so the buffer doubles, 260 to
        // 520 and on; failure returns 0 and gives an empty path.
        const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string Win32Place::ExecutableFolder() {
    const std::string path = ExecutablePath();
    // Keeps the trailing separator; without one, npos + 1 wraps to 0 and the folder is empty.
    return path.substr(0, path.find_last_of("\\/") + 1);
}

bool Win32Place::SetCurrentDirectory(const std::string& folder) {
    return SetCurrentDirectoryA(folder.c_str()) != FALSE;
}

}  // namespace ddns
