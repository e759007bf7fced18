#pragma once
// A process's figures as Linux shows them under /proc: fields of its status
// file (resident memory, threads...) and its open descriptors.
#include <sys/types.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace zel::test {

// The number in field `field` ("VmRSS", "Threads"...) of the status of process
// `pid` (0: this process); 0 when unknown.
inline long statusField(pid_t pid, const char *field)
{
    std::ifstream in(pid ? "/proc/" + std::to_string(pid) + "/status" : std::string("/proc/self/status"));
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::atol(line.c_str() + length + 1);
    return 0;
}

// Resident memory of process `pid` (0: this process) in kB; 0 when unknown.
inline long residentKilobytes(pid_t pid = 0) { return statusField(pid, "VmRSS"); }

// How many descriptors process `pid` has open; 0 when unknown.
inline long openDescriptors(pid_t pid)
{
    std::error_code error;
    long n = 0;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
         !error && it != end; it.increment(error))
        ++n;
    return n;
}

}  // namespace zel::test
