// The X11 window hold: the window GL presents into is kept within the largest side the current mode
// holds, through the size hints of the window a manager manages and by bringing it back before a
// frame when a client resized it past the limit anyway; and the sizes the managed window took, for
// the resize decision (video_resize_follow). Everything runs on the game's thread, inside the pass.
#include "app/platform.h"
#include "app/platform_x11.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

namespace {

// The window GL presents into, watched on a connection of our own (SDL's events stay SDL's), so that
// it is kept within the largest side the current mode holds. Without a window manager any client may
// resize any window to any size at any moment, and a frame drawn into a window larger than the driver
// holds fails inside the driver (which takes the window's size for the frame's buffers at the frame's
// first drawing call); with one, the size hints carry the limit, and the manager refuses larger sizes
// itself. Without the watch connection (refused, or lost) the hold asks the window's size on SDL's
// connection before every frame.
//
// Checking the size before the frame still leaves a moment between the check and the driver's own
// query in which another client's resize lands unheld. So where no manager runs and the window GL
// presents into is the one outside resizes reach (the compatibility layer's), the watch connection
// redirects that window's resizes to itself (ResizeRedirect): a resize any other client asks for
// becomes a request that the hold carries out, within the limit, inside the pass, and the window's
// size changes nowhere else. SDL's own resizes for a mode change are left to SDL (it waits for them
// to be done): the redirect is let go right before the change and taken again right after it.
struct WindowWatch {
    Display* sdl = nullptr;     // SDL's connection, the GL context's
    Display* display = nullptr; // the watch connection; null when it could not be opened or has gone
    bool opened = false;        // opening was tried once (a refusal is not asked again at every mode)
    bool lost = false;          // the watch connection broke (it is then left alone)
    Display* broken = nullptr;  // the broken watch connection, kept unclosed to the end of the process
                                // (closing it would write to it again)
    Window window = 0;          // the window GL presents into
    Window managed = 0;         // the window a manager manages: `window` itself, or the top level holding it
    bool redirected = false;    // resizes of `window` by other clients come to the watch connection
    bool asked = false;         // a redirected resize is waiting to be carried out: the latest size asked
    unsigned asked_width = 0;
    unsigned asked_height = 0;
    std::uint16_t limit = 0;
    unsigned width = 0; // the size of `window` as last heard
    unsigned height = 0;
    std::uint32_t pass = 0; // platform_window_hold calls so far
    // The sizes `managed` took, oldest first (see platform_window_sizes); as many as SDL's event
    // queue holds, twice.
    WindowSizeSeen sizes[256] = {};
    std::size_t size_count = 0;
};
WindowWatch watch;

// Xlib calls this, in place of exiting, after the watch connection broke; the call that met the break
// then returns, and the game goes on without the watch.
void watch_connection_lost(Display*, void*) {
    watch.lost = true;
}

void watch_open(Display* sdl) {
    watch.opened = true;
    watch.display = XOpenDisplay(DisplayString(sdl));
    if (watch.display != nullptr) {
        XSetIOErrorExitHandler(watch.display, watch_connection_lost, nullptr);
    }
}

// After calls on the watch connection: a broken one is dropped (never used or closed again).
bool watch_gone() {
    if (watch.lost && watch.display != nullptr) {
        watch.broken = watch.display;
        watch.display = nullptr;
    }
    return watch.display == nullptr;
}

void managed_size_seen(unsigned width, unsigned height) {
    if (watch.size_count == std::size(watch.sizes)) {
        std::memmove(&watch.sizes[0], &watch.sizes[1], sizeof watch.sizes - sizeof watch.sizes[0]);
        --watch.size_count;
    }
    watch.sizes[watch.size_count++] = {static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), watch.pass};
}

// The size of `window` now, asked of the server; false when it cannot be had.
bool window_size(Display* display, Window window, unsigned& width, unsigned& height) {
    Window root = 0;
    int x = 0, y = 0;
    unsigned border = 0, depth = 0;
    return XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth) != 0;
}

// Brings a window found larger than the limit back within it, done by the server before the driver
// asks the window's size at the frame's first drawing call; one already within is left alone. True
// when it was resized (the caller then syncs).
bool bring_back(Display* display, Window window, unsigned width, unsigned height) {
    if (width <= watch.limit && height <= watch.limit) {
        return false;
    }
    XResizeWindow(display, window, std::min<unsigned>(width, watch.limit), std::min<unsigned>(height, watch.limit));
    return true;
}

// Both windows the hold keeps within the limit: the one GL presents into, and the one a manager
// manages and the player sees (the classic library's top level, which holds the other).
void bring_back_both(Display* display) {
    bool resized = bring_back(display, watch.window, watch.width, watch.height);
    if (watch.managed != watch.window && watch.size_count > 0) {
        const WindowSizeSeen& managed = watch.sizes[watch.size_count - 1];
        resized = bring_back(display, watch.managed, managed.width, managed.height) || resized;
    }
    if (resized) {
        XSync(display, False);
    }
}

// The window a manager manages, the one that names its class: the GL window itself on the
// compatibility layer; on the classic SDL 1.2 the top-level window that holds it.
Window managed_window(Display* display) {
    Window window = watch.window;
    for (int up = 0; up < 2; ++up) {
        XClassHint named{};
        if (XGetClassHint(display, window, &named) != 0) {
            XFree(named.res_name);
            XFree(named.res_class);
            return window;
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
            break;
        }
        if (children != nullptr) {
            XFree(children);
        }
        if (parent == root) {
            break;
        }
        window = parent;
    }
    return watch.window;
}

// The largest size the mode holds, in the size hints of the managed window (a manager refuses
// larger sizes then).
void hints_hold(Display* display) {
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr) {
        return;
    }
    long supplied = 0;
    if (XGetWMNormalHints(display, watch.managed, hints, &supplied) == 0) {
        hints->flags = 0;
    }
    const int limit = watch.limit;
    const bool bounded = (hints->flags & PMaxSize) != 0 && hints->max_width > 0 && hints->max_height > 0;
    if (!bounded || hints->max_width > limit || hints->max_height > limit) {
        hints->max_width = bounded && hints->max_width < limit ? hints->max_width : limit;
        hints->max_height = bounded && hints->max_height < limit ? hints->max_height : limit;
        hints->flags |= PMaxSize;
        XSetWMNormalHints(display, watch.managed, hints);
    }
    XFree(hints);
}

// Whether the watch connection has something to read: events Xlib holds already, or bytes on its
// descriptor (one poll that does not wait).
bool watch_has_input() {
    if (QLength(watch.display) != 0) {
        return true;
    }
    pollfd ready{.fd = ConnectionNumber(watch.display), .events = POLLIN, .revents = 0};
    return poll(&ready, 1, 0) > 0;
}

// Reads what has arrived on the watch connection, and brings an oversized window back.
void watch_read() {
    while (XEventsQueued(watch.display, QueuedAfterReading) > 0) {
        XEvent event;
        XNextEvent(watch.display, &event);
        if (event.type == ResizeRequest && event.xresizerequest.window == watch.window) {
            watch.asked = true; // only the latest one counts: the ones before it are past
            watch.asked_width = static_cast<unsigned>(event.xresizerequest.width);
            watch.asked_height = static_cast<unsigned>(event.xresizerequest.height);
            continue;
        }
        if (event.type != ConfigureNotify) {
            continue;
        }
        const auto width = static_cast<unsigned>(event.xconfigure.width);
        const auto height = static_cast<unsigned>(event.xconfigure.height);
        if (event.xconfigure.window == watch.window) {
            watch.width = width;
            watch.height = height;
        }
        if (event.xconfigure.window == watch.managed) {
            managed_size_seen(width, height);
        }
    }
    if (!watch_gone()) {
        bring_back_both(watch.display);
        watch_gone();
    }
}

// Carries out the latest resize redirected to the watch connection, within the limit, done by the
// server before the driver next asks the window's size.
void carry_out_asked() {
    if (!watch.asked || watch.display == nullptr) {
        return;
    }
    watch.asked = false;
    XResizeWindow(watch.display, watch.window, std::min<unsigned>(watch.asked_width, watch.limit),
                  std::min<unsigned>(watch.asked_height, watch.limit));
    XSync(watch.display, False);
    watch_gone();
}

// Whether a window manager runs: some client redirects the root window's children to itself.
bool manager_runs(Display* display) {
    XWindowAttributes root{};
    return XGetWindowAttributes(display, DefaultRootWindow(display), &root) != 0 &&
           (root.all_event_masks & SubstructureRedirectMask) != 0;
}

int selection_error = 0; // the error code of a refused selection (select_checked), 0 when none came

int selection_refused(Display*, XErrorEvent* error) {
    selection_error = error->error_code;
    return 0;
}

// Selects `mask` on the watch connection for `window`; false when the server refused it (only one
// client may redirect a window's resizes: BadAccess when another does already).
bool select_checked(Window window, long mask) {
    XSync(watch.display, False);
    selection_error = 0;
    XErrorHandler const previous = XSetErrorHandler(selection_refused);
    XSelectInput(watch.display, window, mask);
    XSync(watch.display, False);
    XSetErrorHandler(previous);
    return selection_error == 0;
}

} // namespace

bool window_hold_connection(Display* display) {
    return display != nullptr && display == watch.display;
}

void platform_window_watch(std::uint16_t limit) {
    // The drawable of the current GL context is exactly the window the driver presents into.
    Display* const sdl = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    if (sdl == nullptr || drawable == 0) {
        return;
    }
    watch.sdl = sdl;
    watch.limit = limit;
    const bool another = watch.window != drawable;
    watch.window = drawable;
    if (another) {
        watch.managed = managed_window(sdl);
        watch.size_count = 0; // the sizes of a window that is gone say nothing of this one
    }
    hints_hold(sdl);
    // Every request SDL made for the mode, its resize of the window included, done by the server
    // before the redirect is taken again.
    XSync(sdl, False);
    if (!watch.opened) {
        watch_open(sdl);
    }
    Display* display = sdl;
    if (!watch_gone()) {
        display = watch.display;
        if (another) {
            watch.asked = false;
            XSelectInput(display, watch.window, StructureNotifyMask);
            if (watch.managed != watch.window) {
                XSelectInput(display, watch.managed, StructureNotifyMask);
            }
        }
        // Taken before the sizes are read below: a resize from then on is a request.
        watch.redirected = watch.managed == watch.window && !manager_runs(display) &&
                           select_checked(watch.window, StructureNotifyMask | ResizeRedirectMask);
    }
    // The sizes as they stand now; ConfigureNotify events keep them from here on.
    unsigned width = 0, height = 0;
    if (watch.managed != watch.window && window_size(display, watch.managed, width, height)) {
        managed_size_seen(width, height);
    }
    if (window_size(display, watch.window, width, height)) {
        watch.width = width;
        watch.height = height;
        if (watch.managed == watch.window) {
            managed_size_seen(width, height);
        }
    }
    bring_back_both(display);
    watch_gone();
    if (watch.redirected && !watch_gone()) {
        watch_read();
        carry_out_asked();
    }
}

void platform_window_before_mode() {
    if (!watch.redirected || watch_gone()) {
        return;
    }
    XSelectInput(watch.display, watch.window, StructureNotifyMask);
    XSync(watch.display, False); // let go before SDL asks for its resize
    watch.redirected = false;
    watch_gone();
}

namespace {

void hold_now() {
    if (watch.display != nullptr) {
        if (watch_has_input()) {
            watch_read();
        }
        carry_out_asked(); // also one that an earlier read (platform_window_sizes) found
        if (watch.display != nullptr) {
            return;
        }
    }
    if (watch.sdl == nullptr || watch.window == 0) {
        return;
    }
    // Nothing watches the windows for us: their sizes are asked right before the frame, on SDL's
    // connection (and forgotten again: with no record of every size, no resize event is held stale).
    unsigned width = 0, height = 0;
    bool resized = window_size(watch.sdl, watch.window, width, height) && bring_back(watch.sdl, watch.window, width, height);
    if (watch.managed != watch.window && window_size(watch.sdl, watch.managed, width, height)) {
        resized = bring_back(watch.sdl, watch.managed, width, height) || resized;
    }
    if (resized) {
        XSync(watch.sdl, False);
    }
}

} // namespace

void platform_window_hold() {
    ++watch.pass;
    hold_now();
}

void platform_window_hold_before_present() {
    hold_now();
}

std::size_t platform_window_sizes(const WindowSizeSeen*& sizes, std::uint32_t& pass) {
    if (watch.display == nullptr) {
        return 0; // nothing heard of the sizes the window took
    }
    watch_read(); // every size the window had until now
    if (watch_gone()) {
        return 0;
    }
    sizes = watch.sizes;
    pass = watch.pass;
    return watch.size_count;
}
