// The X11 platform: the native window is the game's top-level X window.
#include "app/platform.h"

#include "app/app.h"
#include "app/platform_x11.h"

// The standard headers first: Xlibint.h defines min and max as macros.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>

// Before Xlibint.h, whose min and max macros would break them.
#include <atomic>
#include <cstdint>

#include <SDL.h>
#include <SDL_syswm.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xlibint.h> // the extension list of a display, to name the request an error came from

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h> // memfd_create
#include <unistd.h>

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
    // (Xlibint.h defines min and max as macros, hence no std::min here.)
    XResizeWindow(display, watch.window, width > watch.limit ? watch.limit : width,
                  height > watch.limit ? watch.limit : height);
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

namespace {

// Xlib's own handlers print the error and exit(1) from inside whatever call received it (a driver that
// cannot make a GL context sends its request from inside SDL_SetVideoMode, and the error comes back
// later): the game would end without its report. SDL puts a handler of its own in front of this one
// while its video is up and passes on to the one it found, so this one is installed before SDL_Init.
int report_x_error(Display* display, XErrorEvent* error) {
    if (display == watch.display) {
        return 0; // the watch only ever asks about the game window; one that has gone is nothing to report
    }
    char message[512];
    x_error_message(display, *error, message, sizeof message);
    fatal_error("%s", message);
}

int report_x_connection_lost(Display* display) {
    if (display == watch.display) {
        return 0; // the game goes on without the watch (see watch_connection_lost)
    }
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
    const int saved_error = fcntl(2, F_DUPFD_CLOEXEC, 0);
    const int said = saved_error < 0 ? -1 : memfd_create("x-connection-refusal", MFD_CLOEXEC);
    if (said < 0) { // not even the descriptors to ask with
        std::snprintf(why, size, "%s", std::strerror(errno));
        if (saved_error >= 0) {
            close(saved_error);
        }
        return XRefusal::BY_SYSTEM;
    }
    dup2(said, 2);
    errno = 0;
    Display* const first = XOpenDisplay(name);
    Display* const second = first != nullptr ? XOpenDisplay(name) : nullptr;
    const int failure = errno;
    dup2(saved_error, 2);
    close(saved_error);
    if (second != nullptr) {
        XCloseDisplay(second);
    }
    if (first != nullptr) {
        XCloseDisplay(first);
    }
    const ssize_t length = pread(said, why, size - 1, 0);
    close(said);
    std::size_t end = length > 0 ? static_cast<std::size_t>(length) : 0;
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

void platform_check_video() {
    char driver[64] = "";
    if (SDL_VideoDriverName(driver, sizeof driver) != nullptr && driver_shows_window(driver)) {
        return;
    }
    // A terminal driver has taken the terminal over (its alternate screen, mouse reporting, a hidden
    // cursor): shut it down so that the terminal comes back and the report is seen there.
    SDL_Quit();
    // Why there is no window, as far as the environment SDL read and the server tell it.
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const char* display = std::getenv("DISPLAY");
    if (asked != nullptr && *asked != '\0') {
        fatal_error("Cannot open the game window: the SDL video driver \"%s\" (SDL_VIDEODRIVER=%s) shows no window",
                    driver, asked);
    }
    if (display == nullptr || *display == '\0') {
        fatal_error("Cannot open the game window: no display: DISPLAY is not set");
    }
    if (report_refused_display(display)) {
        fatal_error("Cannot open the game window: SDL's x11 video driver did not start on DISPLAY=%s", display);
    }
    fatal_error("Cannot open the game window: no display: the X server of DISPLAY=%s cannot be reached", display);
}

void platform_explain_init_failure() {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const char* display = std::getenv("DISPLAY");
    if ((asked == nullptr || *asked == '\0' || std::strcmp(asked, "x11") == 0) && display != nullptr &&
        *display != '\0') {
        report_refused_display(display);
    }
}

namespace {

// How long SDL_Init may take to connect, and how long the game may take to quit after SIGTERM or
// SIGINT, before the process ends anyway. SDL_Init takes about 0.15 s here and a few seconds under
// valgrind or on a loaded machine (a server that is still starting answers late too); a quit is one
// pass of the loop.
constexpr int CONNECT_SECONDS = 10;
constexpr unsigned QUIT_SECONDS = 3;

// SDL_Init under way: the watching thread ends the game once CONNECT_SECONDS have passed.
struct InitDeadline {
    std::mutex lock;
    std::condition_variable changed;
    std::uintptr_t started = 0;  // SDL_Init calls begun (SDL may be started again in one process: tests do)
    std::uintptr_t finished = 0; // of those, the ones that have returned
    bool passed = false;         // a deadline passed first: the game is ending
};
InitDeadline init_deadline;
std::atomic<bool> window_system_silent{false};

// The handlers SDL installed for the signals it turns into a quit event, and the one that arrived.
struct sigaction sdl_quit_handlers[2];
volatile sig_atomic_t quit_signal = 0;

constexpr int quit_slot(int signal_number) {
    return signal_number == SIGTERM ? 0 : 1;
}

// The loop did not quit in time: held inside a call that does not return (a window system that does
// not answer, a driver waiting for threads it could not make). The process ends as the signal would
// have ended it without SDL's handler.
extern "C" void quit_deadline_passed(int) {
    const int signal_number = quit_signal;
    // Async-signal-safe: the line is put together by hand and written with write().
    char text[128];
    std::size_t length = 0;
    auto put = [&](const char* part) {
        while (*part != '\0' && length < sizeof text) {
            text[length++] = *part++;
        }
    };
    auto put_number = [&](unsigned number) {
        char digits[12];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number != 0);
        while (count > 0 && length < sizeof text) {
            text[length++] = digits[--count];
        }
    };
    put("The game did not quit within ");
    put_number(QUIT_SECONDS);
    put(" s of signal ");
    put_number(static_cast<unsigned>(signal_number));
    put(" (held inside a call that does not return): it ends now\n");
    const ssize_t written = write(2, text, length);
    static_cast<void>(written);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal_number, &fallback, nullptr);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signal_number);
    sigprocmask(SIG_UNBLOCK, &own, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
}

extern "C" void quit_signal_arrived(int signal_number, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    const struct sigaction& sdl = sdl_quit_handlers[quit_slot(signal_number)];
    struct sigaction ours {};
    sigaction(signal_number, nullptr, &ours);
    if ((sdl.sa_flags & SA_SIGINFO) != 0) {
        sdl.sa_sigaction(signal_number, info, context);
    } else {
        sdl.sa_handler(signal_number);
    }
    sigaction(signal_number, &ours, nullptr); // SDL's handler puts itself back with signal()
    if (quit_signal == 0) {
        quit_signal = signal_number;
        struct sigaction deadline {};
        deadline.sa_handler = quit_deadline_passed;
        sigemptyset(&deadline.sa_mask);
        sigaction(SIGALRM, &deadline, nullptr);
        alarm(QUIT_SECONDS);
    }
    errno = saved_errno;
}

// The watching thread: ends the game when SDL_Init has not returned within CONNECT_SECONDS.
void* watch_init(void* started) {
    const auto call = reinterpret_cast<std::uintptr_t>(started);
    std::unique_lock<std::mutex> hold(init_deadline.lock);
    if (init_deadline.changed.wait_for(hold, std::chrono::seconds(CONNECT_SECONDS),
                                       [call] { return init_deadline.finished >= call; })) {
        return nullptr;
    }
    init_deadline.passed = true;
    hold.unlock();
    window_system_silent = true;
    const char* display = std::getenv("DISPLAY");
    fatal_error("Cannot start SDL: no answer within %d s while connecting to the X server of DISPLAY=%s",
                CONNECT_SECONDS, display != nullptr ? display : "");
}

} // namespace

void platform_init_begin() {
    std::uintptr_t call = 0;
    {
        std::lock_guard<std::mutex> hold(init_deadline.lock);
        call = ++init_deadline.started;
    }
    // A POSIX thread, not std::thread: making it allocates nothing on the heap, which may be gone
    // (that is reported at the allocation that fails, not here). With no thread to spare SDL_Init
    // runs without the deadline.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t watcher;
    pthread_create(&watcher, &attributes, watch_init, reinterpret_cast<void*>(call));
    pthread_attr_destroy(&attributes);
}

void platform_init_end() {
    {
        std::lock_guard<std::mutex> hold(init_deadline.lock);
        init_deadline.finished = init_deadline.started;
        if (init_deadline.passed) { // too late: the watching thread is ending the game
            for (;;) {
                pause();
            }
        }
    }
    init_deadline.changed.notify_all();

    for (int signal_number : {SIGTERM, SIGINT}) {
        struct sigaction current {};
        sigaction(signal_number, nullptr, &current);
        if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == quit_signal_arrived) {
            continue; // ours from an earlier start, in front of SDL's handler still
        }
        const bool handled = (current.sa_flags & SA_SIGINFO) != 0 ||
                             (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
        if (handled) { // left alone when it ends the process anyway or is ignored on purpose
            sdl_quit_handlers[quit_slot(signal_number)] = current;
            struct sigaction ours {};
            ours.sa_sigaction = quit_signal_arrived;
            ours.sa_flags = SA_SIGINFO | SA_RESTART;
            sigemptyset(&ours.sa_mask);
            sigaction(signal_number, &ours, nullptr);
        }
    }
}

bool platform_window_system_answers() {
    return !window_system_silent;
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
