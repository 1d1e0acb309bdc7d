// The running executable's own path, from /proc.
#pragma once

#include <string>

namespace ddns::posix {

// The full path of the running program's executable.
std::string ExecutablePath();

// The folder that holds it, with its trailing separator.
std::string ExecutableFolder();

}  // namespace ddns::posix
