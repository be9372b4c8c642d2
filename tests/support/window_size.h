// A window's size as the X server has it, for tests that resize the game window from outside.
#pragma once

#include <X11/Xlib.h>

#include <ostream>

namespace window_size {

struct Size {
    unsigned width, height;
    bool operator==(const Size&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Size& size) {
    return out << size.width << "x" << size.height;
}

inline Size size_of(Display* display, Window window) {
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    XGetGeometry(display, window, &root, &x, &y, &w, &h, &border, &depth);
    return {w, h};
}

// Whether some client redirects the window's resizes to itself (the game's hold does where no
// manager runs): another client's resize is then a request, and the window keeps its size until the
// hold carries it out.
inline bool resizes_redirected(Display* display, Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) != 0 &&
           (attributes.all_event_masks & ResizeRedirectMask) != 0;
}

// The window's size right after another client's resize to `asked` and its sync: `asked`, or, when
// the window's resizes are redirected, the size it had before.
inline Size size_after_outside_resize(Display* display, Window window, Size before, Size asked) {
    return resizes_redirected(display, window) ? before : asked;
}

} // namespace window_size
