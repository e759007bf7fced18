#pragma once
// The test process's own name, read from its executable's path (not from
// argv[0]), for the texts the application menu builds from it.
#include <unistd.h>

#include <climits>
#include <string>

namespace zel::test {

inline std::string processName()
{
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    std::string full(path, static_cast<size_t>(length));
    return full.substr(full.rfind('/') + 1);
}

}  // namespace zel::test
