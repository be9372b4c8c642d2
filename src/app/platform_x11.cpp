// The X11 platform: the native window is the game's top-level X window. This file puts the process
// into the state the game needs before SDL_Init (standard descriptors open, no death by SIGPIPE, X
// errors and a lost X connection reported through fatal_error) and names the window; the no-display
// diagnosis, the window hold and the start-up and quit signals have files of their own (*_x11.cpp).
#include "app/platform.h"

#include "app/fatal.h"
#include "app/platform_x11.h"

// The standard headers first: Xlibint.h defines min and max as macros.
#include <cerrno>
#include <csignal>
#include <cstdio>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h> // the extension list of a display, to name the request an error came from

#include <fcntl.h>
#include <sys/mman.h> // memfd_create
#include <unistd.h>

StandardErrorDiverted::StandardErrorDiverted(Into into) {
    saved_ = fcntl(2, F_DUPFD_CLOEXEC, 0);
    if (saved_ < 0) {
        return;
    }
    target_ = into == KEPT ? memfd_create("standard-error-kept", MFD_CLOEXEC) : open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (target_ >= 0) {
        dup2(target_, 2);
    }
}

void StandardErrorDiverted::restore() {
    if (saved_ >= 0) {
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
}

std::size_t StandardErrorDiverted::kept(char* text, std::size_t size) const {
    const ssize_t length = target_ >= 0 && size > 0 ? pread(target_, text, size - 1, 0) : 0;
    const std::size_t end = length > 0 ? static_cast<std::size_t>(length) : 0;
    if (size > 0) {
        text[end] = '\0';
    }
    return end;
}

StandardErrorDiverted::~StandardErrorDiverted() {
    restore();
    if (target_ >= 0) {
        close(target_);
    }
}

// The name Xlib's error database gives the request of an error: the core request's name, or for an
// extension "X_<Name>" looked up under "<extension>.<minor>", and that key itself when the database
// has no entry. Only the display's own records are read: an error handler must not send requests.
void x_error_message(Display* display, const XErrorEvent& error, char* message, std::size_t size) {
    char text[256] = "";
    XGetErrorText(display, error.error_code, text, sizeof text);
    char key[64];
    std::snprintf(key, sizeof key, "%u", static_cast<unsigned>(error.request_code));
    if (error.request_code >= 128) { // the major opcodes of extensions
        for (const _XExtension* ext = display->ext_procs; ext != nullptr; ext = ext->next) {
            if (ext->codes.major_opcode == error.request_code && ext->name != nullptr) {
                std::snprintf(key, sizeof key, "%s.%u", ext->name, static_cast<unsigned>(error.minor_code));
                break;
            }
        }
    }
    char request[128] = "";
    XGetErrorDatabaseText(display, "XRequest", key, key, request, sizeof request);
    std::snprintf(message, size, "X error: %s, in request %s (opcode %u.%u)", text, request,
                  static_cast<unsigned>(error.request_code), static_cast<unsigned>(error.minor_code));
}

// Set by the X error handlers below before they report (see app/fatal.h). Defined here, beside its
// setters, so that a program with a fatal_error of its own links without the report's object file.
bool fatal_in_window_system_callback = false;

namespace {

// Xlib's own handlers print the error and exit(1) from inside whatever call received it (a driver that
// cannot make a GL context sends its request from inside SDL_SetVideoMode, and the error comes back
// later): the game would end without its report. SDL puts a handler of its own in front of this one
// while its video is up and passes on to the one it found, so this one is installed before SDL_Init.
int report_x_error(Display* display, XErrorEvent* error) {
    if (window_hold_connection(display)) {
        return 0; // the watch only ever asks about the game window; one that has gone is nothing to report
    }
    char message[512];
    x_error_message(display, *error, message, sizeof message);
    fatal_in_window_system_callback = true;
    fatal_error("%s", message);
}

int report_x_connection_lost(Display* display) {
    if (window_hold_connection(display)) {
        return 0; // the game goes on without the watch (it notes the loss itself)
    }
    fatal_in_window_system_callback = true;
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
    wayland_hints_before_init();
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
