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

} // namespace window_size
