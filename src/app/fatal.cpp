#include "app/fatal.h"

#include "app/error_box.h"
#include "app/format.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

NativeWindow main_window = {};

// The game window, if one exists by now. On X11 it exists only once a video mode is set, so the
// handle taken at start-up may still be none; and a later mode change may have made a new window, so
// while SDL's video is up its current answer wins, except inside a window-system callback.
static NativeWindow error_owner() {
    if (!fatal_in_window_system_callback && SDL_GetVideoSurface() != nullptr) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWMInfo(&info) > 0) {
            if (const NativeWindow window = platform_window(info)) {
                return window;
            }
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

    // The whole message, however long, in a buffer of its own; with no memory left, as much of it
    // as a fixed buffer holds; a format the C library cannot apply (an unencodable wide string)
    // still leaves a report.
    static char fallback[1024];
    int length = 0;
    char* message = format_new(length, format, args);
    if (message == nullptr && (length < 0 || std::vsnprintf(fallback, sizeof fallback, format, args) < 0)) {
        std::snprintf(fallback, sizeof fallback, "%s", "fatal error (its message could not be formatted)");
    }
    va_end(args);
    const char* text = message != nullptr ? message : fallback;

    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    error_box_show("Error", text, error_owner());

    std::free(message);
    std::exit(-1);
}
