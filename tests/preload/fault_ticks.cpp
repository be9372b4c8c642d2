// Moves SDL's millisecond counter close to its 32-bit wrap, through LD_PRELOAD: SDL_GetTicks reads
// VELMORA_TICKS_START (default 2^32 - 3000) at the program's first reading and runs on with the real
// count from there, so that it passes 2^32 a few seconds later, wrapping to 0 as the real counter does
// after 49.7 days. The start is the first reading, not SDL's start-up: however long the start-up
// takes before the program first reads the counter (seconds under an emulator), the program sees the
// counter before the wrap and across it. With VELMORA_TICKS_AFTER_FRAMES=N the counter reads the real
// count until the program has shown N frames and jumps to the start at the first reading after them,
// so that what those frames lead to (a page the script opens) is on screen before the wrap however
// slowly they come. When it wraps it writes "fault_ticks: wrapped" to standard error, once.
#include <SDL/SDL.h> // no SDL include path here: the preloads are built without it
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

std::uint32_t setting(const char* name, std::uint32_t otherwise) {
    const char* value = std::getenv(name);
    return value != nullptr ? static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10)) : otherwise;
}

std::uint32_t frames_shown = 0;

} // namespace

extern "C" __attribute__((visibility("default"))) Uint32 SDL_GetTicks(void) {
    static const auto real = reinterpret_cast<Uint32 (*)(void)>(dlsym(RTLD_NEXT, "SDL_GetTicks"));
    static const std::uint32_t after_frames = setting("VELMORA_TICKS_AFTER_FRAMES", 0);
    static bool anchored = false;
    static std::uint32_t offset = 0; // modulo 2^32, as the counter itself
    static std::uint32_t last = 0;
    static bool started = false, wrapped = false;
    if (!anchored && frames_shown >= after_frames) {
        anchored = true;
        offset = setting("VELMORA_TICKS_START", 0xFFFFFFFFu - 2999u) - real();
    }
    const std::uint32_t now = real() + offset;
    if (started && !wrapped && anchored && now < last) {
        wrapped = true;
        const char text[] = "fault_ticks: wrapped\n";
        const ssize_t ignored = write(2, text, sizeof text - 1);
        (void)ignored;
    }
    started = true;
    last = now;
    return now;
}

// Counts the frames shown, for VELMORA_TICKS_AFTER_FRAMES; a preload after this one that wraps the
// swap too (the script) is called through it.
extern "C" __attribute__((visibility("default"))) void SDL_GL_SwapBuffers(void) {
    static const auto next = reinterpret_cast<void (*)(void)>(dlsym(RTLD_NEXT, "SDL_GL_SwapBuffers"));
    next();
    ++frames_shown;
}
