// Start-up and quit signals on X11: SDL_Init against a window system that never answers ends the
// game after a deadline, and SIGTERM or SIGINT, which SDL turns into a quit event, end it a few
// seconds after they arrive when the game has not quit by then.
#include "app/platform.h"

#include "app/fatal.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include <pthread.h>
#include <unistd.h>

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
