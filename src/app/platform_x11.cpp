// The X11 platform: the native window is the game's top-level X window.
#include "app/platform.h"

#include "app/app.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <cstring>

void platform_start() {}

// SDL falls back to drivers that show nothing when no display can be reached; a game that runs
// without a window would look like success.
static bool driver_shows_window(const char* driver) {
    return std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

void platform_check_video() {
    char driver[64] = "";
    if (SDL_VideoDriverName(driver, sizeof driver) == nullptr || !driver_shows_window(driver)) {
        fatal_error("Cannot open the game window: no display (SDL video driver \"%s\")", driver);
    }
}

NativeWindow platform_window(const SDL_SysWMinfo& info) {
    return info.subsystem == SDL_SYSWM_X11 ? info.info.x11.window : 0;
}
