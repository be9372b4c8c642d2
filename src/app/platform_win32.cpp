// The Windows platform: the native window is the HWND in SDL's window-manager information. SDL makes
// it at SDL_Init, before any video mode, and keeps it through every mode change.
#include "app/platform.h"

#include "app/fatal.h"

#include <SDL.h>
#include <SDL_syswm.h>

// No window-system callback reports on Windows: the flag stays false (see app/fatal.h).
bool fatal_in_window_system_callback = false;

void platform_start() {}

// Windows's own windows answer within the process: SDL_Init does not wait on another program.
void platform_check_display() {}
// Windows windows answer within the process (see above): SDL's own signal handling stays as it is.
void platform_init_begin() {}
void platform_init_end() {}
void platform_pass_begin() {}

// Windows always has a desktop to show the window on; SDL's windib driver fails SDL_Init when it
// cannot make its window, which start-up reports already.
void platform_check_video() {}
void platform_explain_init_failure() {}

NativeWindow platform_window(const SDL_SysWMinfo& info) {
    return info.window;
}

std::uint16_t platform_window_limit() {
    return 32767; // window sizes and positions travel as signed 16-bit values in window messages
}

// Windows sends the game its own resizes as messages, through the same event queue as everything
// else: a size the driver cannot hold reaches the game as a resize event before any swap.
void platform_window_before_mode() {}
void platform_window_watch(std::uint16_t) {}
void platform_window_hold() {}
void platform_window_hold_before_present() {}
// The resize events come from those messages, one per size, in order: none is stale.
std::size_t platform_window_sizes(const WindowSizeSeen*&, std::uint32_t&) {
    return 0;
}

// The window's class and icon come from the program's resources; nothing to name.
void platform_name_window() {}

// A quit event on Windows is always the player's (or the system's, which ends the session).
void platform_check_quit() {}
