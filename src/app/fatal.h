// The one way the system reports an unrecoverable failure, and the window that owns its box.
#pragma once
#include "app/platform.h"

// The game's window as the window-manager information gives it (none until known): owner of the
// error box.
extern NativeWindow main_window;

// True while the program runs inside a window-system callback that must not call back into SDL's
// video: an X error handler runs inside an Xlib call on SDL's own connection, and asking SDL for its
// window there may make one on that connection (the compatibility layer does), which re-enters Xlib
// and aborts in it. The report then takes main_window as the owner of its box.
extern bool fatal_in_window_system_callback;

// Formats a message printf-style, writes it to standard error, shows it in a modal "Error" box
// owned by the game window (when a display is reachable) and exits with status -1.
// Text from outside the program must be passed as an argument ("%s"), never as the format.
[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
