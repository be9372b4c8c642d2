// A tick count the test sets: while `fake_ticks` holds a value, SDL_GetTicks returns it to the code
// under test; unset, it is SDL's own clock. The test executable's definition wins at link time.
// Include it in one source file of a test executable only.
#pragma once

#include <SDL.h>
#include <dlfcn.h>

#include <optional>

inline std::optional<Uint32> fake_ticks;

extern "C" Uint32 SDL_GetTicks(void) {
    if (fake_ticks) {
        return *fake_ticks;
    }
    using Fn = Uint32 (*)(void);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "SDL_GetTicks"));
    return real();
}
