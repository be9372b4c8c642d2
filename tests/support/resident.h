// Resident memory of the calling process, for tests and the preloads that sample it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

// VmRSS of /proc/self/status in kB, or -1 when it cannot be read.
inline long resident_kb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}
