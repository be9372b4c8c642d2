// Whether this machine enforces an address-space limit (RLIMIT_AS). A test that needs an allocation
// to fail under such a limit asks first: an emulator running the tests for another architecture
// (qemu-user) takes the guest's memory from a reservation of its own and ignores the limit.
#pragma once

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace address_limit {

// Tried once, in a child: with the limit 64 MiB above what the child has mapped, a 512 MiB mapping
// must fail.
inline bool holds() {
    static const bool answer = [] {
        const pid_t child = fork();
        if (child == 0) {
            std::ifstream status("/proc/self/status");
            std::string line;
            std::size_t used = 0;
            while (std::getline(status, line)) {
                if (line.rfind("VmSize:", 0) == 0) {
                    used = std::stoul(line.substr(7)) * 1024;
                }
            }
            const rlimit limit = {.rlim_cur = used + (64u << 20), .rlim_max = used + (64u << 20)};
            if (used == 0 || setrlimit(RLIMIT_AS, &limit) != 0) {
                _exit(2);
            }
            void* p = mmap(nullptr, 512u << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            _exit(p == MAP_FAILED ? 0 : 1);
        }
        int status = 0;
        return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return answer;
}

} // namespace address_limit
