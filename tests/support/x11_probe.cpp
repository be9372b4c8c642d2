/*
 * Looks at other programs' windows from outside, over an X connection that x_open makes and
 * x_close ends. A walk down from the root window turns a title into window ids, and those ids are
 * what the calls for properties, owner, geometry, hints and pixels take. A window may vanish
 * between any two calls, so the readers turn a failed request into an empty, zero or false answer.
 * Nothing is cached about a window: each call asks the server again.
 */
#include "support/x11_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <chrono>
#include <thread>

namespace probe {

// Owns the display connection. The header only declares the type, so callers hold a pointer and
// see no Xlib types.
struct XConn {
    Display* display;
};

// The probe looks at windows of other processes, which may close at any moment: a request about a
// window that has just gone answers nothing instead of ending the test through Xlib's default handler.
static int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

XConn* x_open() {
    // The handler is one for the whole process, not for this connection: it also covers other
    // displays the test opens, and it stays in place after x_close.
    XSetErrorHandler(ignore_x_error);
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        return nullptr;
    }
    return new XConn{d};
}

void x_close(XConn* conn) {
    if (conn != nullptr) {
        XCloseDisplay(conn->display);
        delete conn;
    }
}

// The property's raw bytes, whatever its declared type; empty when it is absent or not made of
// 8-bit items. The length limit counts 32-bit units, so 4096 lets through 16384 bytes and a longer
// value is cut there.
static std::string text_property(Display* d, Window w, const char* name) {
    Atom prop = XInternAtom(d, name, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(d, w, prop, 0, 4096, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
        if (format == 8) {
            out.assign(reinterpret_cast<char*>(data), count);
        }
        XFree(data);
    }
    return out;
}

// WM_NAME counts only when _NET_WM_NAME is absent or empty; when both are set and differ, a search
// by title sees the second alone.
static std::string name_of(Display* d, Window w) {
    std::string name = text_property(d, w, "_NET_WM_NAME");
    if (name.empty()) {
        name = text_property(d, w, "WM_NAME");
    }
    return name;
}

std::string x_window_name(XConn* conn, unsigned long window) {
    return name_of(conn->display, window);
}

// Adds matches parent first, then goes down `depth` more levels. From the root with depth 2 it
// checks the root, its children and their children, which reaches a client window that a manager
// has put inside a frame, but nothing nested deeper.
static void collect(Display* d, Window w, const std::string& title, std::vector<unsigned long>& out, int depth) {
    if (name_of(d, w) == title) {
        out.push_back(w);
    }
    if (depth == 0) {
        return;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // Zero means the window went away during the walk; its branch is skipped and the search goes
    // on.
    if (XQueryTree(d, w, &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count; ++i) {
            collect(d, children[i], title, out, depth - 1);
        }
        if (children != nullptr) {
            XFree(children);
        }
    }
}

std::vector<unsigned long> x_find_windows(XConn* conn, const std::string& title) {
    std::vector<unsigned long> out;
    XSync(conn->display, False);
    collect(conn->display, DefaultRootWindow(conn->display), title, out, 2);
    return out;
}

// Looks at least once, even with a timeout of 0, and can overrun by one sleep: with 50 ms it looks
// at about 0, 20 and 40 ms, then gives up at about 60.
unsigned long x_wait_window(XConn* conn, const std::string& title, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
        auto found = x_find_windows(conn, title);
        if (!found.empty()) {
            return found.front();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return 0;
}

std::vector<unsigned long> x_property32(XConn* conn, unsigned long window, const char* property) {
    std::vector<unsigned long> out;
    Atom prop = XInternAtom(conn->display, property, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(conn->display, window, prop, 0, 1L << 24, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        if (format == 32) {
            auto* items = reinterpret_cast<unsigned long*>(data); // Xlib hands 32-bit items as longs
            // `count` is in items, not bytes: on 64-bit Linux three atoms take 24 bytes in this
            // buffer, though the property itself holds 12.
            out.assign(items, items + count);
        }
        XFree(data);
    }
    return out;
}

unsigned long x_client_pid(XConn* conn, unsigned long window) {
    // libXRes's client-id query, loaded at run time as the window-hold tests load it (its header is
    // not needed for these three calls).
    struct ClientIdSpec {
        XID client;
        unsigned int mask;
    };
    struct ClientIdValue {
        ClientIdSpec spec;
        long length;
        void* value;
    };
    constexpr unsigned int PID_MASK = 1u << 1; // XRES_CLIENT_ID_PID_MASK
    using Query = Status (*)(Display*, long, ClientIdSpec*, long*, ClientIdValue**);
    using Pid = int (*)(ClientIdValue*);
    using Destroy = void (*)(long, ClientIdValue*);
    // Loaded on the first call and kept for the life of the process; a failed load is remembered
    // too, so later calls also return 0.
    static void* const library = dlopen("libXRes.so.1", RTLD_NOW);
    if (library == nullptr) {
        return 0;
    }
    const auto query = reinterpret_cast<Query>(dlsym(library, "XResQueryClientIds"));
    const auto pid_of = reinterpret_cast<Pid>(dlsym(library, "XResGetClientPid"));
    const auto destroy = reinterpret_cast<Destroy>(dlsym(library, "XResClientIdsDestroy"));
    if (query == nullptr || pid_of == nullptr || destroy == nullptr) {
        return 0;
    }
    // Any resource id names the client it belongs to, so the window's own id is enough to ask
    // about its maker.
    ClientIdSpec spec = {.client = window, .mask = PID_MASK};
    long count = 0;
    ClientIdValue* ids = nullptr;
    unsigned long pid = 0;
    if (query(conn->display, 1, &spec, &count, &ids) == Success) {
        for (long i = 0; i < count; ++i) {
            const int found = pid_of(&ids[i]);
            if (found > 0) {
                pid = static_cast<unsigned long>(found);
            }
        }
        destroy(count, ids);
    }
    return pid;
}

// For a window that is gone, the server's error goes to ignore_x_error and the call then returns
// zero, which is the "no" here.
bool x_exists(XConn* conn, unsigned long window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(conn->display, window, &attributes) != 0;
}

bool x_viewable(XConn* conn, unsigned long window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(conn->display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

std::vector<std::string> x_property_atoms(XConn* conn, unsigned long window, const char* property) {
    std::vector<std::string> out;
    for (unsigned long atom : x_property32(conn, window, property)) {
        char* name = XGetAtomName(conn->display, atom);
        // An item that is no valid atom has no name and is left out, so the result can be shorter
        // than the property.
        if (name != nullptr) {
            out.emplace_back(name);
            XFree(name);
        }
    }
    return out;
}

unsigned long x_transient_for(XConn* conn, unsigned long window) {
    Window owner = 0;
    if (XGetTransientForHint(conn->display, window, &owner) == 0) {
        return 0;
    }
    return owner;
}

Geometry x_geometry(XConn* conn, unsigned long window) {
    XWindowAttributes attrs{};
    XGetWindowAttributes(conn->display, window, &attrs);
    int x = 0, y = 0;
    Window child = 0;
    // The attributes give a position relative to the parent, which under a manager is often a
    // frame. Translating the window's own (0, 0) gives the place on the root instead: a borderless
    // client at (4, 24) in a borderless frame at (100, 50) comes out as (104, 74).
    XTranslateCoordinates(conn->display, window, DefaultRootWindow(conn->display), 0, 0, &x, &y, &child);
    return Geometry{x, y, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height)};
}

Geometry x_root_geometry(XConn* conn) {
    return x_geometry(conn, DefaultRootWindow(conn->display));
}

bool x_window_manager_runs(XConn* conn) {
    XWindowAttributes root{};
    // all_event_masks joins the selections of every client, so a redirect taken by another
    // connection shows here.
    return XGetWindowAttributes(conn->display, DefaultRootWindow(conn->display), &root) != 0 &&
           (root.all_event_masks & SubstructureRedirectMask) != 0;
}

// The list is a property of the root window and stays until someone deletes it, so a yes does not
// by itself prove that a manager is running now.
bool x_manager_supports(XConn* conn, const char* atom) {
    const auto supported = x_property_atoms(conn, DefaultRootWindow(conn->display), "_NET_SUPPORTED");
    for (const std::string& name : supported) {
        if (name == atom) {
            return true;
        }
    }
    return false;
}

SizeHints x_size_hints(XConn* conn, unsigned long window) {
    XSizeHints hints{};
    long supplied = 0;
    SizeHints out{0, 0, 0, 0};
    if (XGetWMNormalHints(conn->display, window, &hints, &supplied) != 0) {
        // A size field means something only when its flag is set; a window with just a maximum of
        // 800x600 gives {0, 0, 800, 600}.
        if (hints.flags & PMinSize) {
            out.min_w = hints.min_width;
            out.min_h = hints.min_height;
        }
        if (hints.flags & PMaxSize) {
            out.max_w = hints.max_width;
            out.max_h = hints.max_height;
        }
    }
    return out;
}

namespace {

// The whole area must lie inside the window and on the screen, or the server refuses the request
// and the result is empty. Pixel values are taken as the visual stores them, less the top byte:
// 0xFF102030 becomes 0x102030.
std::vector<std::uint32_t> area_pixels(Display* display, Window window, int x, int y, unsigned width, unsigned height) {
    std::vector<std::uint32_t> out;
    XImage* image = XGetImage(display, window, x, y, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return out;
    }
    out.resize(static_cast<std::size_t>(width) * height);
    for (unsigned row = 0; row < height; ++row) {
        for (unsigned column = 0; column < width; ++column) {
            out[static_cast<std::size_t>(row) * width + column] = static_cast<std::uint32_t>(
                XGetPixel(image, static_cast<int>(column), static_cast<int>(row)) & 0xFFFFFFu);
        }
    }
    XDestroyImage(image);
    return out;
}

} // namespace

std::vector<std::uint32_t> x_pixels(XConn* conn, unsigned long window, unsigned& width, unsigned& height) {
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(conn->display, window, &attrs) == 0) {
        width = height = 0;
        return {};
    }
    width = static_cast<unsigned>(attrs.width);
    height = static_cast<unsigned>(attrs.height);
    auto out = area_pixels(conn->display, window, 0, 0, width, height);
    // Keeps the sizes in step with the data: on return the vector holds width * height words, also
    // when both are 0.
    if (out.empty()) {
        width = height = 0;
    }
    return out;
}

std::vector<std::uint32_t> x_screen_pixels(XConn* conn, unsigned long window, unsigned& width, unsigned& height) {
    XWindowAttributes attrs{};
    // An unmapped window still has a geometry, but the screen shows something else at that place,
    // so it is turned away here.
    if (XGetWindowAttributes(conn->display, window, &attrs) == 0 || attrs.map_state != IsViewable) {
        width = height = 0;
        return {};
    }
    const Geometry g = x_geometry(conn, window);
    width = g.w;
    height = g.h;
    // Reading from the root takes in whatever covers the window. A window partly off the screen
    // gives nothing: 800 wide at x = 600 on a 1280-wide screen would end at 1400.
    auto out = area_pixels(conn->display, DefaultRootWindow(conn->display), g.x, g.y, width, height);
    if (out.empty()) {
        width = height = 0;
    }
    return out;
}

void x_intern(XConn* conn, const char* name) {
    XInternAtom(conn->display, name, False);
    XSync(conn->display, False);
}

void x_send_delete(XConn* conn, unsigned long window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(conn->display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(conn->display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the message to the client that created the
    // window, whatever events it selected.
    XSendEvent(conn->display, window, False, NoEventMask, &event);
    // XSendEvent only queues the request; the flush sends it now. Nothing waits for the program to
    // react, so a caller has to watch for the window's end itself, for example with x_exists.
    XFlush(conn->display);
}

} // namespace probe
