// Start-up and quit signals on Linux, all on the game's one thread. SIGTERM and SIGINT are the
// game's own from SDL_Init on (SDL then leaves them alone: it takes only signals left at their
// default): while SDL_Init waits on a window system that never answers, the signal ends the game
// with a report that names what it waited for; later, the first one asks the loop to quit through
// a quit event, as SDL would, and a second one ends the game by the signal's own action, so that a
// game held inside a call to a window system that stopped answering can still be ended. No clock
// decides anything here.
#include "app/platform.h"

#include "app/platform_x11.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL.h>

#include <unistd.h>

std::size_t window_system_waited_for(char* text, std::size_t size, const char* driver, const char* display,
                                     const char* wayland_display) {
    const bool asked = driver != nullptr && *driver != '\0';
    const bool x = display != nullptr && *display != '\0';
    const bool wayland = wayland_display != nullptr && *wayland_display != '\0';
    int length = 0;
    if ((asked && std::strcmp(driver, "x11") == 0) || (!asked && x && !wayland)) {
        length = std::snprintf(text, size, "the X server of DISPLAY=%s", x ? display : "");
    } else if ((asked && std::strcmp(driver, "wayland") == 0) || (!asked && wayland && !x)) {
        length = wayland ? std::snprintf(text, size, "the Wayland compositor of WAYLAND_DISPLAY=%s", wayland_display)
                         : std::snprintf(text, size, "the Wayland compositor (WAYLAND_DISPLAY is not set)");
    } else if (!asked && x && wayland) { // SDL2 takes X11 then, SDL3 Wayland
        length = std::snprintf(text, size, "the X server of DISPLAY=%s or the Wayland compositor of WAYLAND_DISPLAY=%s",
                               display, wayland_display);
    } else if (asked) {
        length = std::snprintf(text, size, "the SDL video driver \"%s\" (SDL_VIDEODRIVER=%s)", driver, driver);
    } else {
        length = std::snprintf(text, size, "a window system (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    }
    if (length < 0 || size == 0) {
        return 0;
    }
    return static_cast<std::size_t>(length) < size ? static_cast<std::size_t>(length) : size - 1;
}

namespace {

constexpr int QUIT_SIGNALS[] = {SIGTERM, SIGINT};

// STARTING from right before SDL_Init until it has returned; RUNNING after.
enum Phase : int { STARTING, RUNNING };
volatile sig_atomic_t phase = RUNNING;
// A quit signal arrived while running and its quit event is not in SDL's queue yet.
volatile sig_atomic_t quit_asked = 0;

// The start-up report's words before and after the signal's number, made before SDL_Init so that
// the handler only writes them.
char report_head[] = "Cannot start SDL: ended by signal ";
char report_tail[320];
std::size_t report_tail_length = 0;

// Async-signal-safe: writes, sigaction, raise.
void end_by_default_action(int signal_number) {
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

void write_all(const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t written = write(2, text, length);
        if (written <= 0) {
            return;
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

extern "C" void quit_signal_arrived(int signal_number) {
    if (phase == STARTING) {
        char number[4];
        std::size_t digits = 0;
        for (int n = signal_number; n > 0 && digits < sizeof number; n /= 10) {
            ++digits;
        }
        for (std::size_t i = digits, n = static_cast<std::size_t>(signal_number); i > 0; n /= 10) {
            number[--i] = static_cast<char>('0' + n % 10);
        }
        write_all(report_head, sizeof report_head - 1);
        write_all(number, digits);
        write_all(report_tail, report_tail_length);
        end_by_default_action(signal_number);
    }
    const int saved_errno = errno;
    quit_asked = 1;
    // From now on a quit signal ends the game by its own action.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (const int quit : QUIT_SIGNALS) {
        sigaction(quit, &fallback, nullptr);
    }
    errno = saved_errno;
}

} // namespace

void platform_init_begin() {
    char waited_for[256];
    window_system_waited_for(waited_for, sizeof waited_for, std::getenv("SDL_VIDEODRIVER"), std::getenv("DISPLAY"),
                             std::getenv("WAYLAND_DISPLAY"));
    const int length =
        std::snprintf(report_tail, sizeof report_tail, " while waiting for an answer from %s\n", waited_for);
    report_tail_length = length < 0 ? 0 : std::min(static_cast<std::size_t>(length), sizeof report_tail - 1);
    quit_asked = 0;
    phase = STARTING;
    for (const int signal_number : QUIT_SIGNALS) {
        struct sigaction current {};
        sigaction(signal_number, nullptr, &current);
        if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) {
            continue; // ignored on purpose by whoever started the game (a background job's SIGINT)
        }
        struct sigaction handler {};
        handler.sa_handler = quit_signal_arrived;
        handler.sa_flags = SA_RESTART;
        sigemptyset(&handler.sa_mask);
        for (const int quit : QUIT_SIGNALS) {
            sigaddset(&handler.sa_mask, quit); // one handler at a time
        }
        sigaction(signal_number, &handler, nullptr);
    }
}

void platform_init_end() {
    phase = RUNNING;
}

void platform_pass_begin() {
    if (quit_asked != 0) {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        if (SDL_PushEvent(&quit) == 0) { // a full queue takes it at a later pass
            quit_asked = 0;
        }
    }
}
