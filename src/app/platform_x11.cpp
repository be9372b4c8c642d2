// The X11 platform: the native window is the game's top-level X window.
#include "app/platform.h"

#include "app/app.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h> // the extension list of a display, to name the request an error came from

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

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
// without a window would look like success.
static bool driver_shows_window(const char* driver) {
    return std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

void platform_check_video() {
    char driver[64] = "";
    if (SDL_VideoDriverName(driver, sizeof driver) != nullptr && driver_shows_window(driver)) {
        return;
    }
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
    return info.subsystem == SDL_SYSWM_X11 ? info.info.x11.window : 0;
}

std::uint16_t platform_window_limit() {
    return 32767; // X11 window sizes and positions are 16-bit, positions signed
}
