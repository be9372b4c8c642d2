// A game window made larger from outside than the driver can present into is brought back within the
// mode's limit before the frame is drawn and again before it is presented (the driver takes the
// window's size for the frame's buffers at the frame's first drawing call, or, under the layer's GL
// scaling, at the swap), without waiting for the game's next event poll; with the
// watch connection, without it (refused by a full server, or killed from outside), and whatever errors
// that connection meets. The window's size hints carry the limit in every mode, and a burst of outside
// resizes leaves the mode at the last size asked.
//
// The game's passes are the real app_pass; this program puts its own SDL_PollEvent, glClear and
// SDL_GL_SwapBuffers in front of SDL's and the driver's, so that a test acts right after the pass's
// event poll and reads the window's size right before the frame's first drawing call and right before
// the swap. Each scenario runs in a process of its own (the watch connection is opened once per
// process), and one that starts a server of its own stops it however the process ends.
#include <gtest/gtest.h> // before Xlib, whose macros (None, Bool) would break it

#include "app/app.h"
#include "app/platform.h"
#include "app/video.h"
#include "support/watch_heard.h"
#include "support/window_size.h"
#include "support/e2e.h"
#include "support/sdl_runtime.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// Runs once, right after the next event poll of a pass has found the queue empty.
std::function<void()> after_poll;
// Runs right before every clear of the buffers: a pass's first drawing call, where the driver takes
// the window's size for the frame.
std::function<void()> at_draw;
// Runs right before every swap of the buffers.
std::function<void()> at_swap;
// Runs right before every video mode is set, and right after SDL has set it.
std::function<void()> at_set_mode;
std::function<void()> after_set_mode;

extern "C" SDL_Surface* SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags) {
    using Set = SDL_Surface* (*)(int, int, int, Uint32);
    static const auto real = reinterpret_cast<Set>(dlsym(RTLD_NEXT, "SDL_SetVideoMode"));
    if (at_set_mode) {
        at_set_mode();
    }
    SDL_Surface* const surface = real(width, height, bpp, flags);
    if (after_set_mode) {
        after_set_mode();
    }
    return surface;
}

extern "C" int SDL_PollEvent(SDL_Event* event) {
    static const auto real = reinterpret_cast<int (*)(SDL_Event*)>(dlsym(RTLD_NEXT, "SDL_PollEvent"));
    const int got = real(event);
    if (got == 0 && after_poll) {
        const std::function<void()> act = std::move(after_poll);
        after_poll = nullptr;
        act();
    }
    return got;
}

// The polls the program's own code makes (code linked into this executable: the game's and the
// test's; SDL's and Xlib's calls are the libraries' own), with the largest timeout any of them had.
int own_polls = 0;
int own_poll_timeout_max = -1;
bool counting_polls = false;
// The descriptor of the last of those polls (the hold's check of its watch connection), or -1.
int own_poll_descriptor = -1;

extern "C" int poll(pollfd* fds, nfds_t count, int timeout) {
    static const auto real = reinterpret_cast<int (*)(pollfd*, nfds_t, int)>(dlsym(RTLD_NEXT, "poll"));
    Dl_info caller{}, self{};
    const bool own = dladdr(__builtin_return_address(0), &caller) != 0 &&
                     dladdr(reinterpret_cast<void*>(&own_polls), &self) != 0 && caller.dli_fbase == self.dli_fbase;
    if (own && counting_polls) {
        ++own_polls;
        own_poll_timeout_max = std::max(own_poll_timeout_max, timeout);
    }
    if (own && count == 1) {
        own_poll_descriptor = fds[0].fd;
    }
    return real(fds, count, timeout);
}

extern "C" void glClear(GLbitfield mask) {
    static const auto real = reinterpret_cast<void (*)(GLbitfield)>(dlsym(RTLD_NEXT, "glClear"));
    if (at_draw) {
        at_draw();
    }
    real(mask);
}

extern "C" void SDL_GL_SwapBuffers() {
    static const auto real = reinterpret_cast<void (*)()>(dlsym(RTLD_NEXT, "SDL_GL_SwapBuffers"));
    if (at_swap) {
        at_swap();
    }
    real();
}

namespace {

#ifndef GL_MAX_RENDERBUFFER_SIZE
#define GL_MAX_RENDERBUFFER_SIZE 0x84E8
#endif

// The largest side the current mode may have, as the game works it out: what the context holds, and
// on the classic library, whose surfaces keep their row pitch in 16 bits, at most 16383 (4-byte
// pixels, rows aligned to 4 bytes).
unsigned context_limit() {
    GLint viewport[2] = {0, 0}, texture = 0, renderbuffer = 0;
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    GLint limit = platform_window_limit();
    for (const GLint v : {viewport[0], viewport[1], texture, renderbuffer}) {
        if (v > 0) {
            limit = std::min(limit, v);
        }
    }
    return std::min(static_cast<unsigned>(limit), sdl_runtime::classic() ? 16383u : 65535u);
}

using window_size::Size;
using window_size::size_after_outside_resize;
using window_size::size_of;

// Whether a window manager runs on the server (a Wayland compositor's, through Xwayland): another
// client's resize of a managed window is then a request that the manager carries out its own way.
bool manager_runs(Display* display) {
    XWindowAttributes root{};
    return XGetWindowAttributes(display, DefaultRootWindow(display), &root) != 0 &&
           (root.all_event_masks & SubstructureRedirectMask) != 0;
}

// The oversized cases need a server that carries out another client's resize at once, as a bare one
// does: a manager that grants what the size hints forbid (weston's, through Xwayland) was measured to
// take more than 5 s to give a window 32767x32767, and a scenario of them 110 to 140 s.
const char* const OVERSIZED_NEEDS_A_BARE_SERVER =
    "a window manager runs: the oversized cases need a server that resizes at once (weston's grants 32767x32767 "
    "only after seconds)";

bool display_managed() {
    Display* display = XOpenDisplay(nullptr);
    const bool managed = display != nullptr && manager_runs(display);
    if (display != nullptr) {
        XCloseDisplay(display);
    }
    return managed;
}

TEST(WindowHold, AnOversizedWindowIsBroughtWithinTheLimitByTheHold) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server: run under scripts/with-xvfb.sh";
    if (display_managed()) {
        GTEST_SKIP() << OVERSIZED_NEEDS_A_BARE_SERVER;
    }
    app_start();
    ASSERT_TRUE(app_pass());
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_GT(SDL_GetWMInfo(&info), 0);
    const Window game = info.info.x11.window;
    const unsigned limit = context_limit();
    ASSERT_LT(limit, 32767u) << "the driver holds any window size: nothing to bring back";
    // With no manager, the hold takes the resizes of the window GL presents into where outside resizes
    // reach it (the layer's window; the classic library's is a child of its top level): nothing but
    // the hold then changes its size between the hold's check and the driver's own query.
    {
        Display* probe = XOpenDisplay(nullptr);
        ASSERT_NE(probe, nullptr);
        EXPECT_EQ(window_size::resizes_redirected(probe, game), info.info.x11.wmwindow == 0 || info.info.x11.wmwindow == game);
        XCloseDisplay(probe);
    }

    // Another client resizes the window, one side at a time past the limit and then both.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const Size cases[][2] = {
        {{32767, 300}, {limit, 300}},
        {{500, 32767}, {500, limit}},
        {{32767, 32767}, {limit, limit}},
        {{limit, limit}, {limit, limit}}, // at the limit: left alone
    };
    for (const auto& [asked, held] : cases) {
        SCOPED_TRACE(testing::Message() << asked.width << "x" << asked.height);
        const Size before = size_of(other, game);
        XResizeWindow(other, game, asked.width, asked.height);
        XSync(other, False);
        ASSERT_EQ(size_of(other, game), size_after_outside_resize(other, game, before, asked));
        // What app_pass does before drawing its frame, the game's event poll not having run since,
        // until the hold has heard of the resize.
        EXPECT_TRUE(watch_heard::hold_until_heard(game, asked)) << "the hold never heard of the resize";
        EXPECT_EQ(size_of(other, game), held);
        // Back to an ordinary size for the next case (within the limit, so the hold leaves it).
        XResizeWindow(other, game, 400, 240);
        XSync(other, False);
        EXPECT_TRUE(watch_heard::hold_until_heard(game, {400, 240})) << "the hold never heard of 400x240";
        EXPECT_EQ(size_of(other, game), (Size{400, 240}));
        if (testing::Test::HasFailure()) {
            break; // a hold that never hears of a resize would keep every later case waiting too
        }
    }
    XCloseDisplay(other);
    SDL_Quit();
}

// What a scenario leaves running beyond its process (a server of its own), stopped when it ends.
std::function<void()> cleanup;

// The scenario's own server, stopped also when the scenario's process dies of a signal (kill and
// waitpid are safe in a signal handler); the signal then ends the process as it would have.
volatile pid_t own_server = 0;

void stop_own_server_and_die(int signal_number) {
    if (own_server > 0) {
        kill(own_server, SIGTERM);
        waitpid(own_server, nullptr, 0);
    }
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Every descriptor the scenario's process holds is closed in the programs it starts: a server of its
// own keeps none of them open, the pipe that carries the scenario's outcome to the test run included
// (the run reads that pipe to its end, which a server holding it open would put off for ever).
void close_descriptors_on_exec() {
    DIR* const folder = opendir("/proc/self/fd");
    if (folder == nullptr) {
        return;
    }
    const int own = dirfd(folder);
    while (const dirent* entry = readdir(folder)) {
        const int fd = std::atoi(entry->d_name);
        if (fd > 2 && fd != own) {
            const int flags = fcntl(fd, F_GETFD);
            if (flags >= 0) {
                fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
            }
        }
    }
    closedir(folder);
}

[[noreturn]] void end_scenario(int status) {
    if (cleanup) {
        cleanup();
    }
    std::_Exit(status);
}

// A check inside a scenario's own process: the scenario ends at once with status 1 and the reason.
#define REQUIRE(condition, ...)                                                                                        \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "failed: %s: ", #condition);                                                          \
            std::fprintf(stderr, __VA_ARGS__);                                                                         \
            std::fprintf(stderr, "\n");                                                                                \
            end_scenario(1);                                                                                           \
        }                                                                                                              \
    } while (0)

Window game_window() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    return SDL_GetWMInfo(&info) > 0 ? info.info.x11.window : 0;
}

// The window a manager manages: the game window itself on the compatibility layer, the top-level
// window that holds it on the classic SDL 1.2 library.
Window managed_window() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) <= 0) {
        return 0;
    }
    return info.info.x11.wmwindow != 0 ? info.info.x11.wmwindow : info.info.x11.window;
}

Display* sdl_display() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    return SDL_GetWMInfo(&info) > 0 ? info.info.x11.display : nullptr;
}

void passes(int count) {
    for (int i = 0; i < count; ++i) {
        REQUIRE(app_pass(), "the game quit");
    }
}

// Runs passes until `done` holds (the events of another client's resize reach the game a moment after
// that client's sync, and a mode change may take a few passes), or a minute has passed: whether it holds.
bool passes_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        passes(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Runs passes until the game has followed everything the server has sent it: after each pass a round
// trip on SDL's connection brings in every event the server had for it by then (the events of the
// game's own mode changes included), and once a pass has left none there nor in SDL's queue, nothing
// more is on its way.
void passes_until_settled() {
    Display* const sdl = sdl_display();
    REQUIRE(sdl != nullptr, "no SDL connection");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        passes(1);
        XSync(sdl, False);
        SDL_Event queued;
        if (QLength(sdl) == 0 && SDL_PeepEvents(&queued, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) == 0) {
            return;
        }
        REQUIRE(std::chrono::steady_clock::now() < deadline, "events still arriving after a minute");
    }
}

// The watch connection's descriptor, as the hold's check polls it (passes are run until it has: in a
// pass that finds events held by Xlib already the hold reads them without a poll); -1 when the hold
// has no watch connection.
int watch_descriptor() {
    own_poll_descriptor = -1;
    for (int i = 0; i < 10 && own_poll_descriptor < 0; ++i) {
        passes(1);
    }
    return own_poll_descriptor;
}

// Waits until the watch connection has something to read: the notice of a resize another client has
// made and synced, which the next hold then finds. Without a watch connection there is nothing to wait
// for (the hold asks the server then).
void wait_for_the_watch(int descriptor) {
    if (descriptor < 0) {
        return;
    }
    pollfd ready{.fd = descriptor, .events = POLLIN, .revents = 0};
    REQUIRE(poll(&ready, 1, 60000) == 1, "nothing reached the watch connection within a minute");
}

// Another client makes the window 32767x32767 right after a pass's event poll, and the window's
// size is read at that pass's first drawing call, where the driver takes it for the frame's buffers
// (an oversized one would crash the driver when the frame is rasterised: it is then made small again
// first, and the scenario fails), and again at the swap, where a runtime that draws the frame into a
// buffer of its own and copies it into the window (the layer's GL scaling) has the driver take it.
// Then, on the layer, the same with the window made 32767x32767 while a frame is drawn, after its
// first drawing call: read at the swap. The resize's notice reaches the watch connection a moment
// after the server has done it: each hook waits until it has.
void oversized_after_the_poll_or_in_the_frame_is_held(Display* other, Window game, unsigned limit) {
    const int watch = watch_descriptor();
    std::optional<Size> at_the_draw, at_the_swap;
    const auto read_and_rescue = [&](std::optional<Size>& seen) {
        seen = size_of(other, game);
        if (seen->width > limit || seen->height > limit) {
            XResizeWindow(other, game, 400, 240);
            XSync(other, False);
        }
    };
    const Size held{limit, limit};
    const auto oversize = [&] {
        XResizeWindow(other, game, 32767, 32767);
        XSync(other, False);
        wait_for_the_watch(watch);
    };
    after_poll = [&] {
        oversize();
        at_draw = [&] {
            at_draw = nullptr;
            read_and_rescue(at_the_draw);
        };
    };
    at_swap = [&] {
        at_swap = nullptr;
        read_and_rescue(at_the_swap);
    };
    passes(1);
    REQUIRE(at_the_draw && at_the_swap, "the pass drew %s and swapped %s", at_the_draw ? "once" : "nothing",
            at_the_swap ? "once" : "nothing");
    REQUIRE(*at_the_draw == held, "%ux%u at the frame's first drawing call, limit %u", at_the_draw->width,
            at_the_draw->height, limit);
    REQUIRE(*at_the_swap == held, "%ux%u at the swap, limit %u", at_the_swap->width, at_the_swap->height, limit);
    XResizeWindow(other, game, 400, 240);
    XSync(other, False);
    passes(20);
    if (sdl_runtime::classic()) {
        return; // it draws into the window itself: the driver has taken the size at the first drawing call
    }

    at_the_swap.reset();
    at_draw = [&] {
        at_draw = nullptr;
        oversize();
    };
    at_swap = [&] {
        at_swap = nullptr;
        read_and_rescue(at_the_swap);
    };
    passes(1);
    REQUIRE(at_the_swap, "the pass swapped nothing");
    REQUIRE(*at_the_swap == held, "%ux%u at the swap after an oversize in the frame, limit %u", at_the_swap->width,
            at_the_swap->height, limit);
    XResizeWindow(other, game, 400, 240);
    XSync(other, False);
    passes(20);
}

// The resource base of each client of the server, by the X-Resource extension.
std::vector<unsigned long> client_bases(Display* display) {
    struct Client {
        XID resource_base, resource_mask;
    };
    using Query = int (*)(Display*, int*, Client**);
    void* library = dlopen("libXRes.so.1", RTLD_NOW);
    const auto query = library != nullptr ? reinterpret_cast<Query>(dlsym(library, "XResQueryClients")) : nullptr;
    std::vector<unsigned long> bases;
    int count = 0;
    Client* clients = nullptr;
    if (query != nullptr && query(display, &count, &clients) != 0) {
        for (int i = 0; i < count; ++i) {
            bases.push_back(clients[i].resource_base);
        }
        XFree(clients);
    }
    return bases;
}

// The watch connection, killed the way "xkill -id" of its resource base does. SDL opens its
// connections at SDL_Init, the game its watch at the first video mode, and the scenario its own
// after that: the watch is the newest client before the scenario's own.
void kill_the_watch(Display* other, Window game) {
    const unsigned long mask = ~static_cast<unsigned long>(0x1FFFFF); // 256 clients: 21 resource bits
    const unsigned long own = XAllocID(other) & mask;
    unsigned long watch = 0;
    for (const unsigned long base : client_bases(other)) {
        if (base < own && base > watch) {
            watch = base;
        }
    }
    REQUIRE(watch > (game & mask), "no client after SDL's (watch %lx, game window %lx)", watch, game);
    XKillClient(other, watch);
    XSync(other, False);
}

// At the limit the hold leaves the window alone: it sends no more than at an ordinary size.
void at_the_limit_nothing_is_resized(Display* other, Window game, unsigned limit) {
    Display* const sdl = sdl_display();
    auto requests_of_a_pass = [&](unsigned side) {
        XResizeWindow(other, game, side, side);
        XSync(other, False);
        platform_window_hold();
        const unsigned long before = NextRequest(sdl);
        platform_window_hold();
        return NextRequest(sdl) - before;
    };
    const unsigned long ordinary = requests_of_a_pass(200);
    const unsigned long limited = requests_of_a_pass(limit);
    XResizeWindow(other, game, 400, 240);
    XSync(other, False);
    REQUIRE(limited == ordinary, "%lu requests at the limit, %lu at 200x200", limited, ordinary);
}

struct Scenario {
    Display* other = nullptr;
    Window game = 0;
    unsigned limit = 0;
};

Scenario scenario_start() {
    app_start();
    passes(3);
    Scenario s;
    s.game = game_window();
    s.limit = context_limit();
    REQUIRE(s.game != 0, "no game window");
    REQUIRE(s.limit < 32767u, "the driver holds any window size: nothing to bring back");
    s.other = XOpenDisplay(nullptr);
    REQUIRE(s.other != nullptr, "no second connection");
    return s;
}

// Starts the game on a server of the scenario's own with room for SDL's connections only (the
// watch's is refused), then makes room for one more: the scenario's own connection, or null.
Display* start_on_a_full_server() {
    static std::optional<e2e::PrivateServer> server;
    close_descriptors_on_exec();
    server.emplace(std::vector<std::string>{"-maxclients", "64"});
    own_server = server->pid();
    for (const int fatal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        std::signal(fatal, stop_own_server_and_die);
    }
    cleanup = [] {
        own_server = 0;
        server.reset();
    };
    REQUIRE(!server->display().empty(), "no private server");
    setenv("DISPLAY", server->display().c_str(), 1);
    std::vector<Display*> held;
    for (Display* d = nullptr; held.size() < 64 && (d = XOpenDisplay(nullptr)) != nullptr;) {
        held.push_back(d);
    }
    REQUIRE(!held.empty() && held.size() < 64, "%zu connections held", held.size());
    for (int i = 0; i < 2; ++i) { // two free places: SDL's connections
        XCloseDisplay(held.back());
        held.pop_back();
    }
    app_start();
    passes(3);
    REQUIRE(XOpenDisplay(nullptr) == nullptr, "the server had room for the watch connection");
    XCloseDisplay(held.back()); // one for the scenario's own
    held.pop_back();
    return XOpenDisplay(nullptr);
}

class WindowHoldScenario : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server: run under scripts/with-xvfb.sh";
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(WindowHoldScenario, AnOversizedWindowAfterThePollIsHeldBeforeTheFrameIsDrawn) {
    if (display_managed()) {
        GTEST_SKIP() << OVERSIZED_NEEDS_A_BARE_SERVER;
    }
    const auto scenario = [] {
        const Scenario s = scenario_start();
        oversized_after_the_poll_or_in_the_frame_is_held(s.other, s.game, s.limit);
        end_scenario(0);
    };
    EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), "");
}

// Killed from outside, the watch connection ends nothing; the hold goes on through SDL's connection.
TEST_F(WindowHoldScenario, TheWatchKilledFromOutsideEndsNothingAndTheHoldGoesOn) {
    if (sdl_runtime::classic()) {
        // The watch's connection is taken to be the newest client before the test's own, which holds
        // on the compatibility layer; on the classic library that client is one of SDL's own, and
        // killing it ends SDL's connection.
        GTEST_SKIP() << "the watch's connection cannot be told from SDL's on the classic library";
    }
    if (display_managed()) {
        GTEST_SKIP() << OVERSIZED_NEEDS_A_BARE_SERVER;
    }
    const auto scenario = [] {
        const Scenario s = scenario_start();
        kill_the_watch(s.other, s.game);
        passes(20);
        // A resize after the kill is followed as ever.
        XResizeWindow(s.other, s.game, 500, 300);
        XSync(s.other, False);
        passes_until([] { return screen_width == 500 && screen_height == 300; });
        REQUIRE(screen_width == 500 && screen_height == 300, "mode %ux%u", unsigned{screen_width},
                unsigned{screen_height});
        oversized_after_the_poll_or_in_the_frame_is_held(s.other, s.game, s.limit);
        at_the_limit_nothing_is_resized(s.other, s.game, s.limit);
        end_scenario(0);
    };
    EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), "");
}

// A server with room for SDL's connections only refuses the watch's.
TEST_F(WindowHoldScenario, WithTheWatchRefusedTheHoldGoesOn) {
    const auto scenario = [] {
        Display* other = start_on_a_full_server();
        const Window game = game_window();
        REQUIRE(other != nullptr && game != 0, "no second connection");
        oversized_after_the_poll_or_in_the_frame_is_held(other, game, context_limit());
        end_scenario(0);
    };
    EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), "");
}

// The window made oversized and destroyed by another client before the hold could bring it back: the
// watch's resize meets a window that is gone, which is no fatal error.
TEST_F(WindowHoldScenario, ErrorsOnTheWatchConnectionEndNothing) {
    const auto scenario = [] {
        const Scenario s = scenario_start();
        const int watch = watch_descriptor();
        REQUIRE(watch >= 0, "no watch connection");
        XResizeWindow(s.other, s.game, 32767, 32767);
        XDestroyWindow(s.other, s.game);
        XSync(s.other, False);
        wait_for_the_watch(watch);
        platform_window_hold();
        end_scenario(0);
    };
    EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), "");
}

// In every mode the size hints say no more than the limit; the resizable mode's says the limit.
TEST_F(WindowHoldScenario, TheSizeHintsCarryTheLimitInEveryMode) {
    const auto scenario = [] {
        const Scenario s = scenario_start();
        const struct {
            VideoMode mode;
            bool resizable;
        } modes[] = {{VIDEO_RESIZABLE, true}, {VIDEO_BORDERLESS, false}, {VIDEO_DESKTOP, false}, {VIDEO_WINDOW, false}};
        for (const auto& m : modes) {
            video_set_mode(640, 480, m.mode);
            XSizeHints hints{};
            long supplied = 0;
            REQUIRE(XGetWMNormalHints(s.other, managed_window(), &hints, &supplied) != 0, "mode %d: no hints",
                    int{m.mode});
            REQUIRE((hints.flags & PMaxSize) != 0, "mode %d: no largest size", int{m.mode});
            const auto widest = static_cast<unsigned>(hints.max_width);
            const auto tallest = static_cast<unsigned>(hints.max_height);
            if (m.resizable) {
                REQUIRE(widest == s.limit && tallest == s.limit, "mode %d: %ux%u", int{m.mode}, widest, tallest);
            } else {
                REQUIRE(widest <= s.limit && tallest <= s.limit && widest > 0, "mode %d: %ux%u", int{m.mode}, widest,
                        tallest);
            }
        }
        end_scenario(0);
    };
    EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), "");
}

// 100 resizes from one client in one go, ending at a size: the window and the mode end there. SDL's
// event queue cannot hold the burst's events, and the newest are the ones it loses; where the hold
// redirects the window's resizes it carries out only the latest request. A burst that ends at the
// size the window has when the server takes its last request: that request changes nothing and is
// no request then, so under the redirect the window and the mode end at the burst's last other size.
TEST_F(WindowHoldScenario, ABurstOfOutsideResizesLeavesTheModeAtTheLastSize) {
    const auto scenario = [] {
        const Scenario s = scenario_start();
        const Size last_other{601, 341}; // the burst's last size before the one it ends at
        for (const Size last : {Size{520, 300}, Size{400, 240}, Size{400, 240}}) {
            const Size before = size_of(s.other, managed_window());
            // Outside resizes reach the window a manager manages (the classic library's top level).
            for (unsigned i = 1; i <= 100; ++i) {
                XResizeWindow(s.other, managed_window(), 401 + 2 * i, 241 + i);
            }
            XResizeWindow(s.other, managed_window(), last.width, last.height);
            XSync(s.other, False);
            const bool redirected = window_size::resizes_redirected(s.other, managed_window());
            passes_until_settled(); // every event of the burst handled, and those of the modes it set
            // A manager may carry out the burst its own way and settle on another of its sizes: the mode
            // then ends at the size the window has.
            const Size window = size_of(s.other, managed_window());
            const Size expected = redirected && before == last ? last_other : last;
            const bool at_last = window == expected || manager_runs(s.other);
            REQUIRE(at_last && screen_width == window.width && screen_height == window.height,
                    "window %ux%u, mode %ux%u, asked %ux%u%s", window.width, window.height, unsigned{screen_width},
                    unsigned{screen_height}, last.width, last.height, redirected ? " (redirected)" : "");
        }
        end_scenario(0);
    };
    EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), "");
}

// SDL's own resizes for a mode are SDL's: where the hold takes the window's resizes for itself it
// lets them go while the mode is set (SDL waits for its resize to be done, which a redirected one
// would not be until the hold's next check), so the window has the mode's size as soon as SDL has
// set it, and takes them again after.
TEST_F(WindowHoldScenario, TheModesOwnResizeIsSdlsAndTheRedirectComesBackAfterIt) {
    const auto scenario = [] {
        const Scenario s = scenario_start();
        const Window managed = managed_window();
        const bool redirected = window_size::resizes_redirected(s.other, managed);
        if (!redirected) {
            std::printf("left out: the window's resizes are not redirected here (%s)\n",
                        manager_runs(s.other) ? "a manager runs" : "the classic library");
            end_scenario(0);
        }
        for (const Size size : {Size{640, 480}, Size{400, 240}}) {
            std::optional<bool> during;
            std::optional<Size> right_after;
            at_set_mode = [&] { during = window_size::resizes_redirected(s.other, managed); };
            after_set_mode = [&] { right_after = size_of(s.other, managed); };
            video_set_mode(static_cast<std::uint16_t>(size.width), static_cast<std::uint16_t>(size.height),
                           VIDEO_RESIZABLE);
            at_set_mode = nullptr;
            after_set_mode = nullptr;
            REQUIRE(during && !*during, "%ux%u: the resizes were redirected while SDL set the mode", size.width,
                    size.height);
            REQUIRE(right_after && *right_after == size, "%ux%u: the window was %ux%u when SDL had set the mode",
                    size.width, size.height, right_after ? right_after->width : 0, right_after ? right_after->height : 0);
            REQUIRE(window_size::resizes_redirected(s.other, managed), "%ux%u: not redirected after the mode",
                    size.width, size.height);
        }
        end_scenario(0);
    };
    EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), "");
}

// An event pushed by another part of the program of a size the window had long ago (its first) is
// followed with that size, and the window holds it again: only a size the window left since the
// event was queued is stale.
TEST_F(WindowHoldScenario, AResizeToASizeTheWindowHadLongAgoIsFollowed) {
    const auto scenario = [] {
        const Scenario s = scenario_start();
        XResizeWindow(s.other, managed_window(), 640, 480);
        XSync(s.other, False);
        passes_until([] { return screen_width == 640 && screen_height == 480; });
        REQUIRE(screen_width == 640 && screen_height == 480, "mode %ux%u", unsigned{screen_width},
                unsigned{screen_height});
        passes(3);
        SDL_Event resize{};
        resize.type = SDL_VIDEORESIZE;
        resize.resize.w = 400;
        resize.resize.h = 240;
        REQUIRE(SDL_PushEvent(&resize) == 0, "the queue is full");
        passes(1);
        REQUIRE(screen_width == 400 && screen_height == 240, "mode %ux%u after the pushed 400x240",
                unsigned{screen_width}, unsigned{screen_height});
        passes(3);
        const Size window = size_of(s.other, managed_window());
        REQUIRE(window == (Size{400, 240}), "window %ux%u", window.width, window.height);
        end_scenario(0);
    };
    EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), "");
}

// Idle passes cost the hold two checks of its watch connection each (before the frame's first drawing
// call and before the swap), polls that do not wait (and no thread works between passes: see
// test_app's count of threads).
TEST_F(WindowHoldScenario, AnIdlePassCostsTheHoldTwoChecksThatDoNotWait) {
    const auto scenario = [] {
        scenario_start();
        passes(5);
        own_polls = 0;
        own_poll_timeout_max = -1;
        counting_polls = true;
        passes(100);
        counting_polls = false;
        REQUIRE(own_polls == 200 && own_poll_timeout_max == 0, "%d polls in 100 passes, longest timeout %d ms",
                own_polls, own_poll_timeout_max);
        end_scenario(0);
    };
    EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), "");
}

// On a server at its client limit the watch is refused; resizes from outside to 1x1, then twice to
// 32767x32767, still end at the limit (the hold asks the window's size before every frame then).
TEST_F(WindowHoldScenario, OnAFullServerOutsideResizesEndAtTheLimit) {
#if defined(__SANITIZE_ADDRESS__)
    // The scenario ends with passes at the limit, each a frame of a gigabyte and more, which the
    // sanitized build's software rasteriser takes minutes over.
    GTEST_SKIP() << "frames at the limit take minutes in the sanitized build";
#endif
    const auto scenario = [] {
        Display* other = start_on_a_full_server();
        REQUIRE(other != nullptr, "no second connection");
        const unsigned limit = context_limit();
        const Window managed = managed_window();
        // A few passes between the resizes (at the limit every pass draws a frame of a gigabyte and more).
        for (const Size asked : {Size{1, 1}, Size{32767, 32767}, Size{32767, 32767}}) {
            XResizeWindow(other, managed, asked.width, asked.height);
            XSync(other, False);
            passes(2);
        }
        Size window{};
        passes_until([&] { // until the mode has followed the window there
            window = size_of(other, managed);
            return window == (Size{limit, limit}) && screen_width == limit && screen_height == limit;
        });
        REQUIRE(window == (Size{limit, limit}) && screen_width == limit && screen_height == limit,
                "window %ux%u, mode %ux%u, limit %u", window.width, window.height, unsigned{screen_width},
                unsigned{screen_height}, limit);
        end_scenario(0);
    };
    EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), "");
}

} // namespace
