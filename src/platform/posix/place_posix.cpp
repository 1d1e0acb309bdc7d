// The running program's place on Linux: its path and current folder.
#include "platform/posix/place_posix.h"

#include <unistd.h>

#include "platform/posix/executable_path.h"

namespace ddns {

std::string PosixPlace::ExecutablePath() {
    return posix::ExecutablePath();
}
std::string PosixPlace::ExecutableFolder() {
    return posix::ExecutableFolder();
}
bool PosixPlace::SetCurrentDirectory(const std::string& folder) {
    return ::chdir(folder.c_str()) == 0;
}

}  // namespace ddns
