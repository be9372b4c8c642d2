// Moves SDL's millisecond counter close to its 32-bit wrap, through LD_PRELOAD: SDL_GetTicks reads
// VELMORA_TICKS_START (default 2^32 - 3000) at the program's first reading and runs on with the real
// count from there, so that it passes 2^32 a few seconds later, wrapping to 0 as the real counter does
// after 49.7 days. The start is the first reading, not SDL's start-up: however long the start-up
// takes before the program first reads the counter (seconds under an emulator), the program sees the
// counter before the wrap and across it. When it wraps it writes "fault_ticks: wrapped" to standard
// error, once.
#include <SDL/SDL.h> // no SDL include path here: the preloads are built without it
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

std::uint32_t start() {
    const char* start = std::getenv("VELMORA_TICKS_START");
    return start != nullptr ? static_cast<std::uint32_t>(std::strtoul(start, nullptr, 10)) : 0xFFFFFFFFu - 2999u;
}

} // namespace

extern "C" __attribute__((visibility("default"))) Uint32 SDL_GetTicks(void) {
    static const auto real = reinterpret_cast<Uint32 (*)(void)>(dlsym(RTLD_NEXT, "SDL_GetTicks"));
    static const std::uint32_t offset = start() - real(); // modulo 2^32, as the counter itself
    static std::uint32_t last = 0;
    static bool started = false, wrapped = false;
    const std::uint32_t now = real() + offset;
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
