// What the X11 platform files (*_x11.cpp) share beyond platform.h, and offer their tests.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>

// The report of an X error: "X error: <Xlib's text for the code>, in request <name> (opcode
// <major>.<minor>)". The request's name comes from Xlib's error database: a core request's own name,
// for an extension the entry "<extension>.<minor>" (found by the major opcode among the extensions the
// display has set up), and that key itself when the database has none. Reads only what the display
// holds already and sends no request, so that an error handler can call it. Truncated to fit `size`.
void x_error_message(Display* display, const XErrorEvent& error, char* message, std::size_t size);

// Sets, through SDL2's API, what SDL's Wayland driver reads when SDL starts: a window as large on a
// scaled output as on an unscaled one (the compositor scales its pixels up). Runs before SDL_Init.
void wayland_hints_before_init();

// Whether the Wayland compositor that WAYLAND_DISPLAY names answers now (false when none is named).
bool wayland_compositor_answers();

// Whether `display` is the window hold's own connection, whose errors and loss the hold deals with
// itself (they are no reason to end the game).
bool window_hold_connection(Display* display);

// Standard error (descriptor 2) led away while the X library connects, which writes a server's
// reason for refusing a connection there: the text is kept (to be read with kept(), as the reason
// the game reports) or dropped (the game's report names the cause already). The stream comes back at
// restore() or at the end of the object. The stream's copy is made first and the target opened
// second, and both stay open until then, so that they take the lowest free descriptors before the
// connection does. Nothing is diverted when no descriptor is left for either; diverted() then says
// false, and errno says why.
class StandardErrorDiverted {
public:
    enum Into : bool { DROPPED, KEPT };
    explicit StandardErrorDiverted(Into into);
    ~StandardErrorDiverted();
    StandardErrorDiverted(const StandardErrorDiverted&) = delete;
    StandardErrorDiverted& operator=(const StandardErrorDiverted&) = delete;
    bool diverted() const {
        return target_ >= 0;
    }
    // Puts standard error back; later calls do nothing.
    void restore();
    // What was written while diverted (KEPT only), at most size - 1 bytes, terminated; its length.
    std::size_t kept(char* text, std::size_t size) const;

private:
    int saved_ = -1;
    int target_ = -1;
};

// The window system SDL_Init connects to, in words for a report ("the X server of DISPLAY=:1"), as
// far as the environment tells it: SDL_VIDEODRIVER (`driver`, null or empty when unset) and DISPLAY
// and WAYLAND_DISPLAY as SDL reads them. A driver asked for by name wins; with none asked, DISPLAY
// alone names the X server and WAYLAND_DISPLAY alone the Wayland compositor, and both name both
// (SDL2 takes X11 then, SDL3 Wayland). Truncated to fit `size`; returns the length written.
std::size_t window_system_waited_for(char* text, std::size_t size, const char* driver, const char* display,
                                     const char* wayland_display);
