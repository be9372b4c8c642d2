// The X11 platform: the native window is the game's top-level X window.
#include "app/platform.h"

#include "app/app.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h> // the extension list of a display, to name the request an error came from

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The window GL presents into, watched on a connection of our own (SDL's events stay SDL's): its size
// as the window system last reported it, and the largest side the current mode holds.
struct WindowWatch {
    Display* display = nullptr;
    Window window = 0;
    std::uint16_t limit = 0;
    unsigned width = 0;
    unsigned height = 0;
};
WindowWatch watch;

// The name Xlib's error database gives the request of an error: the core request's name, or for an
// extension "X_<Name>" looked up under "<extension>.<minor>". Only the display's own records are read:
// an error handler must not send requests.
void request_name(Display* display, const XErrorEvent& error, char* name, int size) {
    char key[64];
    std::snprintf(key, sizeof key, "%u", static_cast<unsigned>(error.request_code));
    const char* extension = nullptr;
    if (error.request_code >= 128) {
        for (const _XExtension* ext = display->ext_procs; ext != nullptr; ext = ext->next) {
            if (ext->codes.major_opcode == error.request_code && ext->name != nullptr) {
                extension = ext->name;
                break;
            }
        }
    }
    if (extension != nullptr) {
        std::snprintf(key, sizeof key, "%s.%u", extension, static_cast<unsigned>(error.minor_code));
    }
    char fallback[96];
    std::snprintf(fallback, sizeof fallback, "%s%s%s", extension != nullptr ? extension : "", extension ? " " : "",
                  key);
    XGetErrorDatabaseText(display, "XRequest", key, fallback, name, size);
}

// Xlib's own handlers print the error and exit(1) from inside whatever call received it (a driver that
// cannot make a GL context sends its request from inside SDL_SetVideoMode, and the error comes back
// later): the game would end without its report. SDL puts a handler of its own in front of this one
// while its video is up and passes on to the one it found, so this one is installed before SDL_Init.
int report_x_error(Display* display, XErrorEvent* error) {
    if (display == watch.display) {
        return 0; // the watch only ever asks about the game window; one that has gone is nothing to report
    }
    char text[256] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    char request[128] = "";
    request_name(display, *error, request, sizeof request);
    fatal_error("X error: %s, in request %s (opcode %u.%u)", text, request, static_cast<unsigned>(error->request_code),
                static_cast<unsigned>(error->minor_code));
}

int report_x_connection_lost(Display* display) {
    fatal_error("Lost the connection to the X server (display \"%s\")", DisplayString(display));
}

// A descriptor 0, 1 or 2 left closed by whoever started the game would be taken by the next file
// opened, SDL's X connection for instance, and the fatal report would then be written into it.
void open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int opened = open("/dev/null", O_RDWR);
            if (opened >= 0 && opened != fd) {
                dup2(opened, fd);
                close(opened);
            }
        }
    }
}

} // namespace

void platform_start() {
    open_standard_descriptors();
    // A standard error that leads into a closed pipe must not end the game before its report reaches
    // the box; writes there fail instead. A lost X connection then shows as one too (EPIPE).
    std::signal(SIGPIPE, SIG_IGN);
    XSetErrorHandler(report_x_error);
    XSetIOErrorHandler(report_x_connection_lost);
}

// SDL falls back to drivers that show nothing when no display can be reached; a game that runs
// without a window would look like success. The classic SDL 1.2 library falls back to drawing text
// art into the terminal (libcaca's "caca", AAlib's "aalib"), which shows no game window either.
static bool driver_shows_window(const char* driver) {
    for (const char* none : {"offscreen", "dummy", "caca", "aalib"}) {
        if (std::strcmp(driver, none) == 0) {
            return false;
        }
    }
    return true;
}

void platform_check_video() {
    char driver[64] = "";
    if (SDL_VideoDriverName(driver, sizeof driver) != nullptr && driver_shows_window(driver)) {
        return;
    }
    // A terminal driver has taken the terminal over (its alternate screen, mouse reporting, a hidden
    // cursor): shut it down so that the terminal comes back and the report is seen there.
    SDL_Quit();
    // Why there is no window, as far as the environment SDL read tells it.
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const char* display = std::getenv("DISPLAY");
    if (asked != nullptr && *asked != '\0') {
        fatal_error("Cannot open the game window: the SDL video driver \"%s\" (SDL_VIDEODRIVER=%s) shows no window",
                    driver, asked);
    }
    if (display == nullptr || *display == '\0') {
        fatal_error("Cannot open the game window: no display: DISPLAY is not set");
    }
    fatal_error("Cannot open the game window: no display: the X server of DISPLAY=%s cannot be reached", display);
}

NativeWindow platform_window(const SDL_SysWMinfo& info) {
    if (info.subsystem != SDL_SYSWM_X11) {
        return 0;
    }
    // The classic SDL 1.2 library names its drawing window here, a child of the top-level window that
    // it gives as wmwindow (which exists, unmapped, before any mode); the compatibility layer names
    // the top-level window and no wmwindow. Either names none before the first mode.
    const auto& x11 = info.info.x11;
    return x11.window != 0 && x11.wmwindow != 0 ? x11.wmwindow : x11.window;
}

std::uint16_t platform_window_limit() {
    return 32767; // X11 window sizes and positions are 16-bit, positions signed
}

void platform_window_watch(std::uint16_t limit) {
    // The drawable of the current GL context is exactly the window the driver presents into.
    Display* const sdl_display = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    if (sdl_display == nullptr || drawable == 0) {
        return;
    }
    if (watch.display == nullptr) {
        watch.display = XOpenDisplay(DisplayString(sdl_display));
        if (watch.display == nullptr) {
            return;
        }
    }
    watch.limit = limit;
    if (watch.window != drawable) {
        watch.window = drawable;
        XSelectInput(watch.display, watch.window, StructureNotifyMask);
    }
    // The size as it stands now; ConfigureNotify events keep it from here on.
    Window root = 0;
    int x = 0, y = 0;
    unsigned border = 0, depth = 0;
    if (XGetGeometry(watch.display, watch.window, &root, &x, &y, &watch.width, &watch.height, &border, &depth) == 0) {
        watch.width = watch.height = 0;
    }
}

void platform_window_hold() {
    if (watch.display == nullptr || watch.window == 0) {
        return;
    }
    // What the server has sent so far, read without a request and without waiting.
    while (XEventsQueued(watch.display, QueuedAfterReading) > 0) {
        XEvent event;
        XNextEvent(watch.display, &event);
        if (event.type == ConfigureNotify && event.xconfigure.window == watch.window) {
            watch.width = static_cast<unsigned>(event.xconfigure.width);
            watch.height = static_cast<unsigned>(event.xconfigure.height);
        }
    }
    if (watch.width <= watch.limit && watch.height <= watch.limit) {
        return;
    }
    // (Xlibint.h defines min and max as macros, hence no std::min here.)
    watch.width = watch.width > watch.limit ? watch.limit : watch.width;
    watch.height = watch.height > watch.limit ? watch.limit : watch.height;
    XResizeWindow(watch.display, watch.window, watch.width, watch.height);
    // Done by the server before the driver, on SDL's connection, asks the window's size at the swap.
    XSync(watch.display, False);
}
