// The X11 no-display diagnosis: SDL falls back to drivers that show no window, or fails its start,
// when no X server takes the game's connection; these say why, through fatal_error, as far as the
// environment SDL read and the server tell it.
#include "app/platform.h"

#include "app/fatal.h"
#include "app/platform_x11.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <SDL.h>
#include <X11/Xlib.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>


// SDL falls back to drivers that show nothing when no display can be reached; a game that runs
// without a window would look like success. The classic SDL 1.2 library falls back to drawing text
// art into the terminal (libcaca's "caca", AAlib's "aalib"), which shows no game window either.
static bool driver_in(const char* driver, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (std::strcmp(driver, name) == 0) {
            return true;
        }
    }
    return false;
}

static bool driver_shows_window(const char* driver) {
    return !driver_in(driver, {"offscreen", "dummy", "caca", "aalib"});
}

// The terminal drivers take the terminal over (its alternate screen, mouse reporting, a hidden
// cursor) until SDL is shut down.
static bool driver_takes_terminal(const char* driver) {
    return driver_in(driver, {"caca", "aalib"});
}

namespace {

// What stops a connection to an X server, and the words of whoever stopped it.
enum class XRefusal : std::uint8_t {
    NONE,        // it can be made after all
    UNREACHABLE, // nothing answered
    BY_SERVER,   // the server answered and refused: `why` holds its reason
    BY_SYSTEM,   // the system refused a resource (descriptors): `why` holds its error
};

// Why a connection to the X server named `name` cannot be made. The attempt is made the way SDL's
// x11 driver connects, two connections at once; what the X library writes to standard error meanwhile
// (a server's reason for refusing a client) is kept instead and becomes `why`.
XRefusal x_connection_refusal(const char* name, char* why, std::size_t size) {
    StandardErrorDiverted said(StandardErrorDiverted::KEPT);
    if (!said.diverted()) { // not even the descriptors to ask with
        std::snprintf(why, size, "%s", std::strerror(errno));
        return XRefusal::BY_SYSTEM;
    }
    errno = 0;
    Display* const first = XOpenDisplay(name);
    Display* const second = first != nullptr ? XOpenDisplay(name) : nullptr;
    const int failure = errno;
    said.restore();
    if (second != nullptr) {
        XCloseDisplay(second);
    }
    if (first != nullptr) {
        XCloseDisplay(first);
    }
    std::size_t end = said.kept(why, size);
    while (end > 0 && (why[end - 1] == '\n' || why[end - 1] == ' ' || why[end - 1] == '\0')) {
        --end;
    }
    why[end] = '\0';
    if (second != nullptr) {
        return XRefusal::NONE;
    }
    if (end > 0) {
        return XRefusal::BY_SERVER;
    }
    if (failure == EMFILE || failure == ENFILE) {
        std::snprintf(why, size, "%s", std::strerror(failure));
        return XRefusal::BY_SYSTEM;
    }
    return XRefusal::UNREACHABLE;
}

} // namespace

// Ends through fatal_error when the X server of `display` refused the connection or the system left
// no descriptor for it; true when a connection can be made after all, false when nothing answered.
static bool report_refused_display(const char* display) {
    char why[256];
    switch (x_connection_refusal(display, why, sizeof why)) {
    case XRefusal::BY_SERVER:
        fatal_error("Cannot open the game window: the X server of DISPLAY=%s refused the connection: %s", display, why);
    case XRefusal::BY_SYSTEM:
        fatal_error("Cannot open the game window: no connection to the X server of DISPLAY=%s: %s", display, why);
    case XRefusal::NONE: // refused a moment ago, or SDL's driver failed past the connection
        return true;
    case XRefusal::UNREACHABLE:
        break;
    }
    return false;
}

// No DISPLAY to connect to; a Wayland compositor that WAYLAND_DISPLAY names and that does not answer
// is named too (one that answers was not SDL's to use: the classic library has no Wayland driver).
[[noreturn]] static void report_display_not_set() {
    const char* compositor = std::getenv("WAYLAND_DISPLAY");
    if (compositor != nullptr && *compositor != '\0' && !wayland_compositor_answers()) {
        fatal_error("Cannot open the game window: no display: DISPLAY is not set, and the Wayland compositor of "
                    "WAYLAND_DISPLAY=%s cannot be reached",
                    compositor);
    }
    fatal_error("Cannot open the game window: no display: DISPLAY is not set");
}

void platform_check_video() {
    char driver[64] = "";
    if (SDL_VideoDriverName(driver, sizeof driver) != nullptr && driver_shows_window(driver)) {
        return;
    }
    // A terminal driver is shut down so that the terminal comes back and the report is seen there;
    // any other is left up, as for every other report.
    if (driver_takes_terminal(driver)) {
        SDL_Quit();
    }
    // Why there is no window, as far as the environment SDL read and the server tell it.
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const char* display = std::getenv("DISPLAY");
    if (asked != nullptr && *asked != '\0') {
        fatal_error("Cannot open the game window: the SDL video driver \"%s\" (SDL_VIDEODRIVER=%s) shows no window",
                    driver, asked);
    }
    if (display == nullptr || *display == '\0') {
        report_display_not_set();
    }
    if (report_refused_display(display)) {
        fatal_error("Cannot open the game window: SDL's x11 video driver did not start on DISPLAY=%s", display);
    }
    fatal_error("Cannot open the game window: no display: the X server of DISPLAY=%s cannot be reached", display);
}

namespace {

// Whether a display of this machine, named ":N" or "unix:N" (with or without a screen), has no
// server: nothing listens at its socket, in the abstract namespace or at its path. False for any
// other name, and whenever the socket takes the connection (a server that then does not answer is
// SDL_Init's to meet). Connecting to a local socket does not wait.
bool local_display_has_no_server(const char* display) {
    const char* colon = std::strrchr(display, ':');
    if (colon == nullptr || !(colon == display || (colon - display == 4 && std::strncmp(display, "unix", 4) == 0))) {
        return false;
    }
    const char* number = colon + 1;
    std::size_t digits = 0;
    while (number[digits] >= '0' && number[digits] <= '9') {
        ++digits;
    }
    if (digits == 0 || digits > 6 || (number[digits] != '\0' && number[digits] != '.')) {
        return false;
    }
    for (const bool abstract : {true, false}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const int length = std::snprintf(address.sun_path + (abstract ? 1 : 0), sizeof address.sun_path - 1,
                                         "/tmp/.X11-unix/X%.*s", static_cast<int>(digits), number);
        const int socket_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (socket_fd < 0) {
            return false;
        }
        const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<std::size_t>(length) +
                                                 (abstract ? 1u : 0u));
        const bool connected = connect(socket_fd, reinterpret_cast<const sockaddr*>(&address), size) == 0;
        const int failure = errno;
        close(socket_fd);
        if (connected || (failure != ENOENT && failure != ECONNREFUSED)) {
            return false;
        }
    }
    return true;
}

} // namespace

void platform_check_display() {
    // The classic SDL 1.2 library has no OpenGL window but X11's, and when X11 cannot start it falls
    // back to drivers that draw into the terminal: with TERM unset or unknown, the terminal library
    // beneath them ends the process from inside SDL_Init ("Error opening terminal: unknown.", status
    // 1), before the game could tell why. So on that library a missing display is reported before
    // SDL_Init; the compatibility layer has other window systems to try, and invisible fallbacks that
    // platform_check_video tells apart after it.
    const SDL_version* linked = SDL_Linked_Version();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (linked->patch >= 50 || (asked != nullptr && *asked != '\0')) {
        return;
    }
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        fatal_error("Cannot open the game window: no display: DISPLAY is not set");
    }
    if (local_display_has_no_server(display)) {
        fatal_error("Cannot open the game window: no display: the X server of DISPLAY=%s cannot be reached", display);
    }
}

void platform_explain_init_failure() {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const char* display = std::getenv("DISPLAY");
    const bool any_driver = asked == nullptr || *asked == '\0';
    const bool display_set = display != nullptr && *display != '\0';
    if ((any_driver || std::strcmp(asked, "x11") == 0) && display_set && !report_refused_display(display) &&
        any_driver) {
        fatal_error("Cannot open the game window: no display: the X server of DISPLAY=%s cannot be reached", display);
    }
    // SDL3 beneath the layer fails SDL_Init when it reaches no window system (SDL2 falls back to a
    // driver that shows nothing, which platform_check_video reports): the same report.
    if (any_driver && !display_set) {
        report_display_not_set();
    }
}
