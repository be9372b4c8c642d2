// Start-up, the main loop pass, the frame-rate figure and the fatal error report.
#pragma once
#include "app/platform.h"

#include <cstdint>

// The game's window as the window-manager information gives it (none until known): owner of the
// error box.
extern NativeWindow main_window;
extern std::uint16_t desktop_width;
extern std::uint16_t desktop_height;

void desktop_query();

// Formats a message printf-style, writes it to standard error, shows it in a modal "Error" box
// owned by the game window (when a display is reachable) and exits with status -1.
// Text from outside the program must be passed as an argument ("%s"), never as the format.
[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Frames-per-second arithmetic, fed with tick readings so that it can be tested without a clock.
struct FrameRate {
    std::uint16_t frames = 0;    // passes since the last update, modulo 65536
    std::uint32_t tick_base = 0; // tick reading taken at the last update
    float figure = 0.0f;         // the value drawn every frame
};

// Counts one finished pass whose tick reading is `now`. When 1000 ms or more have elapsed since
// tick_base (unsigned 32-bit difference, so a wrap of the tick count does no harm) the figure is
// recomputed, frames is reset and true is returned: the caller then sets tick_base from a fresh
// tick reading.
bool frame_rate_count(FrameRate& rate, std::uint32_t now);
// The text drawn for a figure: exactly what "%.2f" makes of it as a double. The returned text stays
// valid until the next call with another figure.
const char* frame_rate_text(float figure);

// The program: start-up in its fixed order; one loop pass (false once the program is to quit,
// in which case nothing of that pass was drawn); shutdown.
void app_start();
bool app_pass();
void app_shutdown();
extern FrameRate app_frame_rate;
