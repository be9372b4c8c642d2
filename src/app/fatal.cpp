#include "app/app.h"
#include "app/error_box.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// The game window, if one exists by now: on X11 it exists only once a video mode is set, so the
// handle taken at start-up may still be 0.
static NativeWindow error_owner() {
    if (main_window == 0 && SDL_GetVideoSurface() != nullptr) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWMInfo(&info) > 0) {
            return info.info.x11.window;
        }
    }
    return main_window;
}

void fatal_error(const char* format, ...) {
    // A failure while reporting a failure must not recurse.
    static bool reporting = false;
    if (reporting) {
        std::_Exit(-1);
    }
    reporting = true;

    std::va_list args;
    va_start(args, format);
    std::va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);

    // The whole message, however long, in a buffer of its own; with no memory left, as much of it
    // as a fixed buffer holds.
    static char fallback[1024];
    char* message = nullptr;
    if (length >= 0) {
        message = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
    }
    if (message != nullptr) {
        std::vsnprintf(message, static_cast<std::size_t>(length) + 1, format, args);
    } else {
        std::vsnprintf(fallback, sizeof fallback, format, args);
    }
    va_end(args);
    const char* text = message != nullptr ? message : fallback;

    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    error_box_show("Error", text, error_owner());

    std::free(message);
    std::exit(-1);
}
