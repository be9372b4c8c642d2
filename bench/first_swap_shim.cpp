// Preloaded (LD_PRELOAD) into a program to time it without changing it: wraps SDL_GL_SwapBuffers,
// and once the chosen swap has returned writes "<first swap> <last swap>\n" (CLOCK_MONOTONIC,
// nanoseconds) to the file descriptor VELMORA_BENCH_FD and ends the process with _exit(0).
//
//   VELMORA_BENCH_FD     descriptor to report on (nothing is written when unset)
//   VELMORA_BENCH_SWAPS  the swap after which the process ends (default 1: the first frame)
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

using SwapFn = void (*)();

long long now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

long env_long(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtol(text, nullptr, 10) : fallback;
}

} // namespace

extern "C" void SDL_GL_SwapBuffers() {
    static SwapFn real = reinterpret_cast<SwapFn>(dlsym(RTLD_NEXT, "SDL_GL_SwapBuffers"));
    static long swaps = 0;
    static long long first = 0;
    if (real == nullptr) {
        std::fputs("first_swap_shim: no SDL_GL_SwapBuffers behind the shim\n", stderr);
        _exit(2);
    }
    real();
    const long long t = now_ns();
    if (swaps++ == 0) {
        first = t;
    }
    if (swaps >= env_long("VELMORA_BENCH_SWAPS", 1)) {
        const long fd = env_long("VELMORA_BENCH_FD", -1);
        if (fd >= 0) {
            char line[64];
            const int n = std::snprintf(line, sizeof line, "%lld %lld\n", first, t);
            if (n > 0 && write(static_cast<int>(fd), line, static_cast<std::size_t>(n)) != n) {
                _exit(3);
            }
        }
        _exit(0);
    }
}
