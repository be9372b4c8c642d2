// What the window hold's watch connection has read, for tests that run the hold themselves: the
// program's own XNextEvent stands in front of Xlib's (the hold's code is linked into the program, so
// its calls bind to it) and keeps the last size notice read on that connection: a ConfigureNotify, or
// the request of a resize redirected to it. Include this in
// one source file of a test program only: it defines XNextEvent.
#pragma once

#include "app/platform.h"
#include "app/platform_x11.h"
#include "support/window_size.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <chrono>
#include <thread>

namespace watch_heard {

struct Heard {
    Window window = 0;
    window_size::Size size{};
};
inline Heard last; // the last size notice the watch connection read

} // namespace watch_heard

extern "C" int XNextEvent(Display* display, XEvent* event) {
    using Next = int (*)(Display*, XEvent*);
    static const auto real = reinterpret_cast<Next>(dlsym(RTLD_NEXT, "XNextEvent"));
    const int got = real(display, event);
    if (event->type == ConfigureNotify && window_hold_connection(display)) {
        watch_heard::last = {event->xconfigure.window,
                             {static_cast<unsigned>(event->xconfigure.width), static_cast<unsigned>(event->xconfigure.height)}};
    }
    if (event->type == ResizeRequest && window_hold_connection(display)) {
        watch_heard::last = {event->xresizerequest.window, {static_cast<unsigned>(event->xresizerequest.width),
                                                            static_cast<unsigned>(event->xresizerequest.height)}};
    }
    return got;
}

namespace watch_heard {

// Runs the hold, as a pass does before its frame, until the watch connection has read that `window`
// has become `size` (the notice of another client's resize reaches it a moment after that client's
// sync); the call that reads it also brings a window past the limit back within it (or carries out a
// redirected resize within it), so the window's size right after is what the hold made of the resize. False when the notice was not read within a
// minute (no watch connection, or no such resize). No hold may have run since the resize.
inline bool hold_until_heard(Window window, window_size::Size size) {
    last = {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        platform_window_hold();
        if (last.window == window && last.size == size) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace watch_heard
