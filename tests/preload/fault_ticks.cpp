// Moves SDL's millisecond counter close to its 32-bit wrap, through LD_PRELOAD: SDL_GetTicks returns
// the real count plus an offset, so that it reads VELMORA_TICKS_START (default 2^32 - 3000) at SDL
// start-up and passes 2^32 a few seconds later, wrapping to 0 as the real counter does after 49.7
// days. When it wraps it writes "fault_ticks: wrapped" to standard error, once.
#include <SDL/SDL.h> // no SDL include path here: the preloads are built without it
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

std::uint32_t offset() {
    static const std::uint32_t value = [] {
        const char* start = std::getenv("VELMORA_TICKS_START");
        return start != nullptr ? static_cast<std::uint32_t>(std::strtoul(start, nullptr, 10)) : 0xFFFFFFFFu - 2999u;
    }();
    return value;
}

} // namespace

extern "C" __attribute__((visibility("default"))) Uint32 SDL_GetTicks(void) {
    static const auto real = reinterpret_cast<Uint32 (*)(void)>(dlsym(RTLD_NEXT, "SDL_GetTicks"));
    static std::uint32_t last = 0;
    static bool started = false, wrapped = false;
    const std::uint32_t now = real() + offset();
    if (started && !wrapped && now < last) {
        wrapped = true;
        const char text[] = "fault_ticks: wrapped\n";
        const ssize_t ignored = write(2, text, sizeof text - 1);
        (void)ignored;
    }
    started = true;
    last = now;
    return now;
}
