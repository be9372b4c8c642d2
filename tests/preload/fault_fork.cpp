// Makes the moment right after fork() happen, through LD_PRELOAD: the error box runs in a forked
// child, and what arrives between the fork and the handlers of either side must not be lost.
//   VELMORA_FORK_FAULT=term   the parent sends itself SIGTERM as soon as fork() returns in it
//   VELMORA_FORK_FAULT=die    the parent is killed (SIGKILL) as soon as fork() returns in it, and the
//                             child goes on only once its parent is gone (it has another parent then)
// Either way the child's process id is written as "fault_fork: child PID" to standard error first.
// Only forks that the program's own code makes are changed (the box's); those of the libraries it
// loads (D-Bus starts a helper, for instance) are left alone, as is every fork when the variable has
// any other value or none.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" __attribute__((visibility("default"))) pid_t fork() {
    using Fork = pid_t (*)();
    static const auto real = reinterpret_cast<Fork>(dlsym(RTLD_NEXT, "fork"));
    const char* fault = std::getenv("VELMORA_FORK_FAULT");
    Dl_info caller{};
    const bool from_program = dladdr(__builtin_return_address(0), &caller) != 0 &&
                              (caller.dli_fname == nullptr || std::strstr(caller.dli_fname, ".so") == nullptr);
    const bool term = from_program && fault != nullptr && std::strcmp(fault, "term") == 0;
    const bool die = from_program && fault != nullptr && std::strcmp(fault, "die") == 0;
    const pid_t parent = getpid();
    const pid_t child = real();
    if (child == 0 && die) {
        while (getppid() == parent) {
            usleep(1000);
        }
    } else if (child > 0 && (term || die)) {
        std::fprintf(stderr, "fault_fork: child %d\n", static_cast<int>(child));
        std::fflush(stderr);
        kill(getpid(), term ? SIGTERM : SIGKILL);
    }
    return child;
}
