// Resident memory of the calling process, for tests and the preloads that sample it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

// A field of /proc/self/status in kB ("VmRSS:", "VmSize:", ...), or -1 when it cannot be read.
inline long status_kb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) {
            return std::atol(line.c_str() + field.size());
        }
    }
    return -1;
}

// Resident memory (VmRSS) in kB, or -1 when it cannot be read.
inline long resident_kb() {
    return status_kb("VmRSS:");
}

// Mapped address space (VmSize) in kB, or -1 when it cannot be read.
inline long address_space_kb() {
    return status_kb("VmSize:");
}
