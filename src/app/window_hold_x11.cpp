// The X11 window hold: the window GL presents into is kept within the largest side the current mode
// holds, through its size hints (for a window manager) and by bringing it back before a frame when a
// client resized it past the limit anyway; and the sizes it has had, so that a stale resize event is
// not followed back.
#include "app/platform.h"
#include "app/platform_x11.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <pthread.h>
#include <signal.h>

namespace {

// The window GL presents into, watched on a connection of our own (SDL's events stay SDL's), so that
// it is kept within the largest side the current mode holds. Without a window manager any client may
// resize any window to any size at any moment, and a frame drawn into a window larger than the driver
// holds fails inside the driver (which takes the window's size for the frame's buffers at the frame's
// first drawing call); with one, the window's size hints carry the limit, and the manager refuses
// larger sizes itself. Without the watch connection (refused, or lost) the hold asks the window's size
// on SDL's connection before every frame.
struct WindowWatch {
    Display* sdl = nullptr;     // SDL's connection, the GL context's
    Display* display = nullptr; // the watch connection; null when it could not be opened or has gone
    bool opened = false;        // opening was tried once (a refusal is not asked again at every mode)
    bool lost = false;          // the watch connection broke (it is then left alone)
    Window window = 0;
    std::uint16_t limit = 0;
    unsigned width = 0; // the window's size as last reported
    unsigned height = 0;
    // The sizes the window last had, newest at `newest`: a resize event of a size the window has
    // since left is stale (see platform_window_resized). As many as SDL's event queue holds, twice.
    std::uint16_t past[256][2] = {};
    std::uint16_t newest = 0;
    // The watched window is the one a manager manages, the one outside resizes reach (the
    // compatibility layer's); the classic SDL 1.2 holds it in a top-level window of its own, whose
    // size the watched one follows only when the game sets a mode.
    bool top_level = true;
};
WindowWatch watch;

// Set by the listening thread when the watch connection has input, cleared by the hold once it has
// read it: a pass with nothing arrived makes no system call for the hold.
std::atomic<bool> watch_arrived{false};

// Waits for input on the watch connection's descriptor and tells the hold; reads nothing itself (Xlib
// reads the connection on the main thread only). Ends when the connection does.
void* watch_listen(void* descriptor) {
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(descriptor));
    for (;;) {
        pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
        if (poll(&ready, 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return nullptr;
        }
        watch_arrived.store(true, std::memory_order_release);
        if ((ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            return nullptr;
        }
        watch_arrived.wait(true, std::memory_order_acquire);
    }
}

// Xlib calls this, in place of exiting, after the watch connection broke; the call that met the break
// then returns, and the game goes on without the watch.
void watch_connection_lost(Display*, void*) {
    watch.lost = true;
}

void watch_open(Display* sdl) {
    watch.opened = true;
    watch.display = XOpenDisplay(DisplayString(sdl));
    if (watch.display == nullptr) {
        return;
    }
    XSetIOErrorExitHandler(watch.display, watch_connection_lost, nullptr);
    // The listener takes no signal: they stay the main thread's (SDL's quit on SIGINT and SIGTERM).
    sigset_t all, kept;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &kept);
    pthread_t listener;
    void* const descriptor = reinterpret_cast<void*>(static_cast<std::intptr_t>(ConnectionNumber(watch.display)));
    const bool listening = pthread_create(&listener, nullptr, watch_listen, descriptor) == 0;
    pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    if (listening) {
        pthread_detach(listener);
    } else { // nothing would tell the hold of input: it asks on SDL's connection instead
        XCloseDisplay(watch.display);
        watch.display = nullptr;
    }
}

// After calls on the watch connection: a broken one is dropped (never used or closed again).
bool watch_gone() {
    if (watch.lost) {
        watch.display = nullptr;
    }
    return watch.display == nullptr;
}

void size_seen(unsigned width, unsigned height) {
    watch.width = width;
    watch.height = height;
    watch.newest = static_cast<std::uint16_t>((watch.newest + 1u) % 256u);
    watch.past[watch.newest][0] = static_cast<std::uint16_t>(width);
    watch.past[watch.newest][1] = static_cast<std::uint16_t>(height);
}

// The window's size now, asked of the server; false when it cannot be had.
bool window_size(Display* display, unsigned& width, unsigned& height) {
    Window root = 0;
    int x = 0, y = 0;
    unsigned border = 0, depth = 0;
    return XGetGeometry(display, watch.window, &root, &x, &y, &width, &height, &border, &depth) != 0;
}

// Brings a window found larger than the limit back within it, done by the server before the driver
// asks the window's size at the frame's first drawing call; one already within is left alone.
void bring_back(Display* display, unsigned width, unsigned height) {
    if (width <= watch.limit && height <= watch.limit) {
        return;
    }
    XResizeWindow(display, watch.window, std::min<unsigned>(width, watch.limit), std::min<unsigned>(height, watch.limit));
    XSync(display, False);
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

// The largest size the mode holds, in the size hints of the window a manager manages (a manager
// refuses larger sizes then).
void hints_hold(Display* display) {
    const Window managed = managed_window(display);
    watch.top_level = managed == watch.window;
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr) {
        return;
    }
    long supplied = 0;
    if (XGetWMNormalHints(display, managed, hints, &supplied) == 0) {
        hints->flags = 0;
    }
    const int limit = watch.limit;
    const bool bounded = (hints->flags & PMaxSize) != 0 && hints->max_width > 0 && hints->max_height > 0;
    if (!bounded || hints->max_width > limit || hints->max_height > limit) {
        hints->max_width = bounded && hints->max_width < limit ? hints->max_width : limit;
        hints->max_height = bounded && hints->max_height < limit ? hints->max_height : limit;
        hints->flags |= PMaxSize;
        XSetWMNormalHints(display, managed, hints);
    }
    XFree(hints);
}

// Reads what has arrived on the watch connection, and brings an oversized window back.
void watch_read() {
    while (XEventsQueued(watch.display, QueuedAfterReading) > 0) {
        XEvent event;
        XNextEvent(watch.display, &event);
        if (event.type == ConfigureNotify && event.xconfigure.window == watch.window) {
            size_seen(static_cast<unsigned>(event.xconfigure.width), static_cast<unsigned>(event.xconfigure.height));
        }
    }
    watch_arrived.store(false, std::memory_order_release);
    watch_arrived.notify_one();
    if (!watch_gone()) {
        bring_back(watch.display, watch.width, watch.height);
        watch_gone();
    }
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
    hints_hold(sdl);
    XFlush(sdl);
    if (!watch.opened) {
        watch_open(sdl);
    }
    Display* display = sdl;
    if (!watch_gone()) {
        display = watch.display;
        if (another) {
            XSelectInput(display, watch.window, StructureNotifyMask);
        }
    }
    // The size as it stands now; ConfigureNotify events keep it from here on.
    unsigned width = 0, height = 0;
    if (window_size(display, width, height)) {
        size_seen(width, height);
        bring_back(display, width, height);
    }
    if (!watch_gone()) {
        watch_arrived.store(true, std::memory_order_release); // whatever Xlib read meanwhile: the next hold
    }
}

void platform_window_hold() {
    if (watch.display != nullptr) {
        if (watch_arrived.load(std::memory_order_acquire) || QLength(watch.display) != 0) {
            watch_read();
        }
        if (watch.display != nullptr) {
            return;
        }
    }
    if (watch.sdl == nullptr || watch.window == 0) {
        return;
    }
    // Nothing watches the window for us: its size is asked right before the frame, on SDL's connection.
    unsigned width = 0, height = 0;
    if (window_size(watch.sdl, width, height)) {
        bring_back(watch.sdl, width, height);
    }
}

void platform_window_resized(std::uint16_t& width, std::uint16_t& height) {
    // Only the sizes of the window outside resizes reach tell a stale event from a new one.
    if (watch.display == nullptr || !watch.top_level) {
        return;
    }
    watch_read(); // every size the window had until now
    if (watch.display == nullptr || (width == watch.width && height == watch.height)) {
        return;
    }
    for (const auto& size : watch.past) {
        if (size[0] == width && size[1] == height && width != 0) { // (no window is ever 0 wide)
            width = static_cast<std::uint16_t>(watch.width);
            height = static_cast<std::uint16_t>(watch.height);
            return;
        }
    }
}
