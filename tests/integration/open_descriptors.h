#pragma once

#include <dirent.h>

namespace ddns::test {

// How many descriptors this process has open.
inline int OpenDescriptors() {
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (dirent* e = ::readdir(dir))
        count += e->d_name[0] != '.';
    ::closedir(dir);
    return count - 1;  // the listing's own
}

}  // namespace ddns::test
