// Faults injected into the real program, each with the outcome it must have: no display, an X server
// without OpenGL, video modes that cannot be set, every single failed allocation of start-up and a
// whole run through the setup wizard, and the millisecond counter passing 2^32.
//
// A fatal error must end the program with status 255 (exit(-1)), a message on standard error and, when
// a display is reachable, the same message in an "Error" box, which these tests dismiss the way a
// window manager's close button does. Anything else (a signal, another status, no message, a run that
// does not end) is a failure. The program runs as a child process with its standard error in a file;
// the preloads in tests/preload/ inject the faults and script the input.
#include "app/assets.h"
#include "app/icon.h"
#include "support/asset_dir.h"
#include "support/e2e.h"
#include "support/frame_note.h"
#include "support/proc_file.h"
#include "support/sdl_runtime.h"
#include "support/x11_probe.h"

#include <gtest/gtest.h> // before Xlib, whose macros (None, Bool) would break it

#include "app/platform_x11.h"
#include "support/x_clients.h"

#include <SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

const std::string BUILD = VELMORA_BUILD_DIR;
const std::string PRELOAD_ALLOC = BUILD + "/libfault_alloc.so";
const std::string PRELOAD_SCRIPT = BUILD + "/libfault_script.so";
const std::string PRELOAD_VIDEO = BUILD + "/libfault_video.so";
const std::string PRELOAD_TICKS = BUILD + "/libfault_ticks.so";
const std::string PRELOAD_FORK = BUILD + "/libfault_fork.so";

// Through every page of the setup wizard by keyboard, then the window's close button: Return on the
// intro's "Next"; the name page: Backspace, "Bo", Down, Return; "Female"; the birthday "12" and "31";
// the colour page: Red down, Green up, its "Next".
const char* const WIZARD_WALK =
    "w:3 k:13 k:8:8 t:Bo k:274 k:13 k:274 k:13 t:12 k:274 t:31 k:274 k:13 k:276 k:274 k:275 k:274 k:274 "
    "k:13 w:2 quit";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The program's own lines of standard error: those the preloads wrote left out.
std::vector<std::string> program_lines(const std::string& err) {
    std::vector<std::string> own;
    for (const std::string& line : lines_of(err)) {
        if (line.rfind("fault_", 0) != 0) {
            own.push_back(line);
        }
    }
    return own;
}

// A window that goes away between two requests must not end the test the way Xlib's default error
// handler would; the request just yields nothing.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

// An X connection to a named display, for finding and dismissing the error box there.
class BoxWatch {
  public:
    explicit BoxWatch(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
        XSetErrorHandler(ignore_x_error);
    }
    ~BoxWatch() {
        if (d_ != nullptr) {
            XCloseDisplay(d_);
        }
    }
    BoxWatch(const BoxWatch&) = delete;
    BoxWatch& operator=(const BoxWatch&) = delete;

    // An open "Error" box that shows its text (it names its window before publishing the lines), and
    // those lines (joined by line feeds); 0 when there is none yet.
    Window find_box(std::string* lines = nullptr) {
        if (d_ == nullptr) {
            return 0;
        }
        XSync(d_, False);
        Window root = DefaultRootWindow(d_), parent = 0, unused = 0;
        Window* children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(d_, root, &unused, &parent, &children, &count) == 0) {
            return 0;
        }
        for (unsigned i = 0; i < count && found == 0; ++i) {
            if (name(children[i]) == "Error") {
                std::string shown = property(children[i], ERROR_BOX_LINES);
                if (!shown.empty()) {
                    found = children[i];
                    if (lines != nullptr) {
                        *lines = shown;
                    }
                }
            }
        }
        if (children != nullptr) {
            XFree(children);
        }
        return found;
    }

    // The lines an open "Error" box shows, after asking it to close; nothing when there is none yet.
    std::optional<std::string> dismiss() {
        std::string lines;
        const Window box = find_box(&lines);
        if (box == 0) {
            return std::nullopt;
        }
        close(box);
        return lines;
    }

    Display* display() const { return d_; }

  private:
    static constexpr const char* ERROR_BOX_LINES = "_VELMORA_ERROR_LINES";

    std::string property(Window w, const char* atom) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(d_, w, XInternAtom(d_, atom, False), 0, 1 << 20, False, AnyPropertyType, &type, &format,
                               &items, &after, &data) == Success &&
            data != nullptr) {
            if (format == 8) {
                text.assign(reinterpret_cast<const char*>(data), items);
            }
            XFree(data);
        }
        return text;
    }
    std::string name(Window w) {
        std::string n = property(w, "_NET_WM_NAME");
        return n.empty() ? property(w, "WM_NAME") : n;
    }
    void close(Window w) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(d_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(d_, w, False, NoEventMask, &event);
        XFlush(d_);
    }

    Display* d_;
};

struct Outcome {
    int status = -1;                // exit status; -1 when killed by a signal or when it did not end in time
    int signal = 0;                 // the signal that ended it, if one did
    bool hung = false;              // still running at the deadline (then killed)
    std::string err;                // everything written to standard error
    std::optional<std::string> box; // the text of the error box, when one appeared
};

// What a run may do besides: change the child's descriptors just before the program starts, act on
// the running program every 10 ms (until it returns true; boxes are dismissed only after that), and
// leave error boxes standing.
struct RunHooks {
    std::function<void()> in_child;
    std::function<bool(pid_t)> meanwhile;
    bool dismiss = true;
    BoxWatch* watch = nullptr;       // the watch that dismisses boxes, when not one made for the run
    std::vector<std::string> runner; // a program that runs the game (valgrind and its options), or none
};

// Runs the program with the environment changed as given (an empty value unsets the variable) and
// the preloads in order, dismissing error boxes on its display, until it ends or the deadline passes.
Outcome run_program(const std::map<std::string, std::string>& env, const std::vector<std::string>& preloads,
                    int timeout_ms = 30000, const RunHooks& hooks = {}) {
    Outcome out;
    char err_path[] = "/tmp/velmora-faults-XXXXXX";
    const int err_fd = mkstemp(err_path);
    if (err_fd < 0) {
        return out;
    }
    std::string preload;
    for (const std::string& p : preloads) {
        preload += (preload.empty() ? "" : " ") + p;
    }
    // The sanitizer run keeps the GL driver preloaded (scripts/sanitize-env.sh); the fault libraries go
    // after whatever is there.
    if (const char* inherited = std::getenv("LD_PRELOAD"); inherited != nullptr && *inherited != '\0') {
        preload = std::string(inherited) + (preload.empty() ? "" : " ") + preload;
    }
    std::string display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    if (auto it = env.find("DISPLAY"); it != env.end()) {
        display = it->second;
    }

    const pid_t child = fork();
    if (child == 0) {
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(err_fd, 2);
        for (const auto& [name, value] : env) {
            if (value.empty()) {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        if (preload.empty()) {
            unsetenv("LD_PRELOAD");
        } else {
            setenv("LD_PRELOAD", preload.c_str(), 1);
        }
        if (hooks.in_child) {
            hooks.in_child();
        }
        std::vector<char*> command;
        for (const std::string& word : hooks.runner) {
            command.push_back(const_cast<char*>(word.c_str()));
        }
        command.push_back(const_cast<char*>(VELMORA_BINARY));
        command.push_back(nullptr);
        execvp(command[0], command.data());
        _exit(127);
    }
    close(err_fd);

    bool acting = static_cast<bool>(hooks.meanwhile);
    std::optional<BoxWatch> own_watch;
    BoxWatch* watch = hooks.watch;
    if (watch == nullptr && !display.empty() && hooks.dismiss) {
        watch = &own_watch.emplace(display);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    for (;;) {
        if (waitpid(child, &status, WNOHANG) == child) {
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            out.hung = true;
            break;
        }
        if (acting) {
            acting = !hooks.meanwhile(child);
        }
        if (watch && !acting) { // boxes are left to the hook while it acts
            if (auto shown = watch->dismiss(); shown && !out.box) {
                out.box = shown;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!out.hung) {
        if (WIFEXITED(status)) {
            out.status = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            out.signal = WTERMSIG(status);
        }
    }
    std::ifstream in(err_path);
    std::ostringstream text;
    text << in.rdbuf();
    out.err = text.str();
    unlink(err_path);
    return out;
}

// A fatal error as it must look: status 255, the message as the last line on standard error (libraries
// may have said something before it: SDL complains about XDG_RUNTIME_DIR when it probes Wayland),
// nothing from a sanitizer, and the same message in the box when a display was reachable.
::testing::AssertionResult ends_with_fatal_error(const Outcome& out, bool box_expected) {
    if (out.hung) {
        return ::testing::AssertionFailure() << "did not end; standard error:\n" << out.err;
    }
    if (out.signal != 0 || out.status != 255) {
        return ::testing::AssertionFailure()
               << "ended with status " << out.status << ", signal " << out.signal << "; standard error:\n"
               << out.err;
    }
    const std::vector<std::string> own = program_lines(out.err);
    if (own.empty() || own.back().empty()) {
        return ::testing::AssertionFailure() << "no message on standard error:\n" << out.err;
    }
    const std::string& message = own.back();
    // What a crash leaves on standard error, of the program or of its error box process.
    for (const char* crash : {"Sanitizer", "runtime error", "terminate called", "what():", "Aborted"}) {
        if (out.err.find(crash) != std::string::npos) {
            return ::testing::AssertionFailure() << "a crash report (\"" << crash << "\"):\n" << out.err;
        }
    }
    // The box wraps the message into lines at spaces.
    auto words = [](std::string text) {
        std::string joined;
        for (char c : text) {
            if (c != ' ' && c != '\n') {
                joined += c;
            }
        }
        return joined;
    };
    if (box_expected && (!out.box || words(*out.box) != words(message))) {
        return ::testing::AssertionFailure() << "the box showed " << (out.box ? "\"" + *out.box + "\"" : "nothing")
                                             << " for the message \"" << message << "\"";
    }
    if (!box_expected && out.box) {
        return ::testing::AssertionFailure() << "unexpected box: " << *out.box;
    }
    return ::testing::AssertionSuccess();
}

// A display number with no server behind it, from 4097 on. Test programs run side by side: the
// silent sockets of AWindowSystemThatNeverAnswersEndsTheStartUp take numbers from 5000 on
// (silent_display), so that a number handed out here as dead never gets a listener meanwhile.
std::string dead_display(int first = 4097, int last = 4999) {
    for (int n = first; n <= last; ++n) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        if (access(socket.c_str(), F_OK) != 0 && access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) != 0) {
            return ":" + std::to_string(n);
        }
    }
    return ":" + std::to_string(last);
}

// A display number free for a socket of the test's own that listens and never answers.
std::string silent_display() {
    return dead_display(5000, 5999);
}

using e2e::PrivateServer;

class Faults : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server: run under scripts/with-xvfb.sh";
    }
};

TEST_F(Faults, NoUsableDisplayEndsWithAClearError) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        bool box; // a display stays reachable for the error box
        std::string message;
        // On the classic SDL 1.2 library when it differs: it has no "offscreen" driver, names no
        // driver that is missing, and without a display falls back to drawing into the terminal.
        std::string classic_message = "";
        std::vector<const char*> empty = {}; // variables set, but to the empty text
    };
    const std::string dead = dead_display();
    const Case cases[] = {
        {"DISPLAY unset", {{"DISPLAY", ""}}, false, "Cannot open the game window: no display: DISPLAY is not set"},
        {"DISPLAY empty", {}, false, "Cannot open the game window: no display: DISPLAY is not set", "", {"DISPLAY"}},
        {"SDL_VIDEODRIVER empty, DISPLAY unset",
         {{"DISPLAY", ""}},
         false,
         // The classic library takes the empty value for a driver's name and fails SDL_Init, as SDL3
         // beneath the layer does for want of any window system: the same report.
         "Cannot open the game window: no display: DISPLAY is not set",
         "",
         {"SDL_VIDEODRIVER"}},
        {"DISPLAY unset, WAYLAND_DISPLAY naming no compositor",
         {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", "velmora-no-compositor"}},
         false,
         "Cannot open the game window: no display: DISPLAY is not set, and the Wayland compositor of "
         "WAYLAND_DISPLAY=velmora-no-compositor cannot be reached",
         // The classic library has no Wayland driver: the compositor was never SDL's to try.
         "Cannot open the game window: no display: DISPLAY is not set"},
        {"DISPLAY naming no server",
         {{"DISPLAY", dead}},
         false,
         "Cannot open the game window: no display: the X server of DISPLAY=" + dead + " cannot be reached"},
        // Without a terminal type the classic library's terminal drivers end the process from inside
        // SDL_Init ("Error opening terminal: unknown.", status 1) unless the game reports first.
        {"DISPLAY and TERM unset",
         {{"DISPLAY", ""}, {"TERM", ""}},
         false,
         "Cannot open the game window: no display: DISPLAY is not set"},
        {"DISPLAY naming no server, TERM unset",
         {{"DISPLAY", "unix" + dead + ".0"}, {"TERM", ""}},
         false,
         "Cannot open the game window: no display: the X server of DISPLAY=unix" + dead + ".0 cannot be reached"},
        {"SDL's invisible offscreen driver asked for",
         {{"SDL_VIDEODRIVER", "offscreen"}},
         true,
         "Cannot open the game window: the SDL video driver \"offscreen\" (SDL_VIDEODRIVER=offscreen) shows no "
         "window",
         "Cannot start SDL: No available video device"},
        {"SDL's dummy driver asked for, DISPLAY unset",
         {{"SDL_VIDEODRIVER", "dummy"}, {"DISPLAY", ""}},
         false,
         "Cannot open the game window: the SDL video driver \"dummy\" (SDL_VIDEODRIVER=dummy) shows no window"},
        {"x11 driver asked for, DISPLAY unset",
         {{"DISPLAY", ""}, {"SDL_VIDEODRIVER", "x11"}},
         false,
         "Cannot start SDL: x11 not available",
         "Cannot start SDL: No available video device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunHooks hooks;
        hooks.in_child = [&] {
            for (const char* name : c.empty) {
                setenv(name, "", 1);
            }
        };
        const Outcome out = run_program(c.env, {}, 30000, hooks);
        EXPECT_TRUE(ends_with_fatal_error(out, c.box));
        const std::vector<std::string> own = program_lines(out.err);
        const bool classic = sdl_runtime::classic() && !c.classic_message.empty();
        EXPECT_EQ(own.empty() ? "" : own.back(), classic ? c.classic_message : c.message);
    }
}

// Started from a terminal with no display, the program gives the terminal back before it reports:
// the classic SDL 1.2 library falls back to a driver that draws into the terminal (its alternate
// screen, mouse reporting, a hidden cursor), which must be shut down first.
TEST_F(Faults, WithoutADisplayTheTerminalIsGivenBackBeforeTheReport) {
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        unsetenv("DISPLAY");
        execl(VELMORA_BINARY, VELMORA_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string output;
    e2e::poll_until_deadline(20000, [&] {
        pollfd ready{terminal, POLLIN, 0};
        char chunk[4096];
        while (poll(&ready, 1, 0) > 0) {
            const ssize_t n = read(terminal, chunk, sizeof chunk);
            if (n <= 0) {
                return true; // EIO: the program and its terminal are gone
            }
            output.append(chunk, static_cast<std::size_t>(n));
        }
        return false;
    });
    close(terminal);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const std::size_t report = output.rfind("Cannot open the game window: no display: DISPLAY is not set");
    ASSERT_NE(report, std::string::npos) << output;
    const std::string before = output.substr(0, report);
    // A terminal mode switched on, then switched off again before the report.
    const std::pair<const char*, const char*> modes[] = {{"1049h", "1049l"}, {"1000h", "1000l"}, {"?25l", "?25h"}};
    for (const auto& [on, off] : modes) {
        const std::size_t switched_on = before.rfind(on);
        EXPECT_TRUE(switched_on == std::string::npos || before.find(off, switched_on) != std::string::npos)
            << on << " is left on: " << before;
    }
}

// A server that is reached and refuses the game, and a system that refuses it the descriptors to
// connect with: the report names what the server or the system said, not an unreachable server.
TEST_F(Faults, ARefusedConnectionIsNamedAsTheServerOrTheSystemSaidIt) {
    char dir_path[] = "/tmp/velmora-refused-XXXXXX";
    ASSERT_NE(mkdtemp(dir_path), nullptr);
    const std::string dir = dir_path;
    const std::string cookie = dir + "/server-cookie";
    const std::string bad_cookie = dir + "/bad-cookie";
    std::ofstream(cookie).flush(); // xauth then adds to them without a word
    std::ofstream(bad_cookie).flush();
    ASSERT_EQ(std::system(("xauth -q -f " + cookie + " add :0 . 0123456789abcdef0123456789abcdef").c_str()), 0);

    enum Refusal { CLIENT_LIMIT, WRONG_COOKIE, DESCRIPTORS };
    struct Case {
        const char* what;
        Refusal refusal;
        std::vector<std::string> server;
        std::string message;         // after "Cannot open the game window: ", DISPLAY's value in place of @
        std::size_t free_places = 0; // CLIENT_LIMIT: places left for the game
        std::map<std::string, std::string> env = {}; // beside DISPLAY
    };
    const std::string client_limit =
        "the X server of DISPLAY=@ refused the connection: Maximum number of clients reached";
    const Case cases[] = {
        {"the server at its client limit", CLIENT_LIMIT, {"-maxclients", "64"}, client_limit},
        // SDL connects twice: the first connection is taken, the second refused.
        {"one free place at the client limit", CLIENT_LIMIT, {"-maxclients", "64"}, client_limit, 1},
        // The x11 driver asked for by name is the one that connects, as when none is asked for.
        {"the x11 driver asked for, the server at its client limit",
         CLIENT_LIMIT,
         {"-maxclients", "64"},
         client_limit,
         0,
         {{"SDL_VIDEODRIVER", "x11"}}},
        {"a wrong authorization cookie",
         WRONG_COOKIE,
         {"-auth", cookie},
         "the X server of DISPLAY=@ refused the connection: Invalid MIT-MAGIC-COOKIE-1 key"},
        {"no descriptors left (a limit of 4)",
         DESCRIPTORS,
         {},
         "no connection to the X server of DISPLAY=@: Too many open files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (SANITIZED && c.refusal == DESCRIPTORS) {
            continue; // LeakSanitizer's check at exit needs descriptors of its own, and fails without them
        }
        PrivateServer server(c.server);
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        std::optional<BoxWatch> watch;
        std::optional<xclients::Filled> filled; // every connection the server takes, for the client limit
        std::map<std::string, std::string> env = c.env;
        env["DISPLAY"] = server.display();
        RunHooks hooks;
        hooks.dismiss = false; // no box can reach the server, but through a place left free
        if (c.refusal == CLIENT_LIMIT) {
            // The watch connects first: the places left free are the game's.
            hooks.watch = &watch.emplace(server.display());
            filled.emplace(server.display(), c.free_places);
            ASSERT_GT(filled->held(), 32u);
        } else if (c.refusal == WRONG_COOKIE) {
            const std::string add =
                "xauth -q -f " + bad_cookie + " add " + server.display() + " . " + "ffffffffffffffffffffffffffffffff";
            ASSERT_EQ(std::system(add.c_str()), 0);
            env["XAUTHORITY"] = bad_cookie;
        } else {
            hooks.in_child = [] {
                close_range(3, ~0u, 0);
                const rlimit four{4, 4};
                setrlimit(RLIMIT_NOFILE, &four);
            };
        }
        const Outcome out = run_program(env, {}, 30000, hooks);
        filled.reset();
        EXPECT_TRUE(ends_with_fatal_error(out, c.free_places > 0));
        std::string message = "Cannot open the game window: " + c.message;
        message.replace(message.find('@'), 1, server.display());
        const std::vector<std::string> own = program_lines(out.err);
        EXPECT_EQ(own.empty() ? "" : own.back(), message) << out.err;
    }
    std::filesystem::remove_all(dir);
}

// What the process's main thread sleeps in, as the kernel names it ("0" or nothing when running).
std::string main_thread_wait(pid_t pid) {
    const std::string wchan = proc_text(pid, "wchan");
    return wchan.substr(0, wchan.find('\n'));
}

// Whether the process's main thread sleeps in a poll that waits (the game's own checks never wait:
// it is then held inside a call to its window system).
bool waits_in_poll(pid_t pid) {
    const std::string wchan = main_thread_wait(pid);
    return wchan.rfind("poll_schedule_timeout", 0) == 0 || wchan.rfind("do_sys_poll", 0) == 0;
}

// Whether the game is held at start-up by a window system that never answers: in a poll on its
// connection, or opening an authority file that is a FIFO nobody writes. Its own quit handlers are in
// place by then (they come before SDL_Init, which is where it waits). The signal mask alone cannot
// tell that under an emulator such as qemu-user, which catches every fatal signal itself from its
// first instruction on, long before the program it runs has a handler.
bool held_at_start_up(pid_t pid) {
    return waits_in_poll(pid) || main_thread_wait(pid).rfind("wait_for_partner", 0) == 0;
}

// A window system that takes the connection and never answers: a socket nobody serves at the
// display's address, an authority file that is a FIFO nobody writes, a server stopped (SIGSTOP). The
// start-up waits for as long as it takes; SIGTERM ends it there, by that signal, with a report that
// names what it waited for. No box can come up.
TEST_F(Faults, AWindowSystemThatNeverAnswersEndsTheStartUp) {
    char dir_path[] = "/tmp/velmora-silent-XXXXXX";
    ASSERT_NE(mkdtemp(dir_path), nullptr);
    const std::string fifo = std::string(dir_path) + "/authority";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    enum Silence { SOCKET, FIFO_AUTHORITY, STOPPED_SERVER };
    const std::pair<Silence, const char*> cases[] = {
        {SOCKET, "a socket that accepts and never replies"},
        {FIFO_AUTHORITY, "XAUTHORITY naming a FIFO"},
        {STOPPED_SERVER, "a stopped server"},
    };
    for (const auto& [silence, what] : cases) {
        SCOPED_TRACE(what);
        std::map<std::string, std::string> env;
        std::string socket_path;
        int listening = -1;
        std::unique_ptr<PrivateServer> server;
        if (silence == SOCKET) {
            const std::string display = silent_display();
            socket_path = "/tmp/.X11-unix/X" + display.substr(1);
            listening = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
            ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            ASSERT_EQ(listen(listening, 8), 0);
            env["DISPLAY"] = display;
        } else if (silence == FIFO_AUTHORITY) {
            env["DISPLAY"] = std::getenv("DISPLAY");
            env["XAUTHORITY"] = fifo;
        } else {
            server = std::make_unique<PrivateServer>(std::vector<std::string>{});
            ASSERT_FALSE(server->display().empty()) << "Xvfb did not start";
            ASSERT_EQ(kill(server->pid(), SIGSTOP), 0);
            env["DISPLAY"] = server->display();
        }
        RunHooks hooks;
        hooks.dismiss = false; // the test's own connection would wait as long
        hooks.meanwhile = [](pid_t game) {
            if (!e2e::catches_signal(game, SIGTERM) || !held_at_start_up(game)) {
                return false; // not waiting inside SDL_Init yet
            }
            kill(game, SIGTERM);
            return true;
        };
        const Outcome out = run_program(env, {}, 30000, hooks);
        if (server) {
            kill(server->pid(), SIGCONT);
        }
        if (listening >= 0) {
            close(listening);
            unlink(socket_path.c_str());
        }
        ASSERT_FALSE(out.hung) << out.err;
        EXPECT_EQ(out.signal, SIGTERM) << "status " << out.status << "; " << out.err;
        const std::vector<std::string> own = program_lines(out.err);
        EXPECT_EQ(own.empty() ? "" : own.back(),
                  "Cannot start SDL: ended by signal 15 while waiting for an answer from the X server of DISPLAY=" +
                      env["DISPLAY"]);
    }
    std::filesystem::remove_all(dir_path);
}

TEST_F(Faults, AServerWithoutOpenGlEndsWithAClearError) {
    PrivateServer server({"-extension", "GLX"});
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    const Outcome out = run_program({{"DISPLAY", server.display()}}, {});
    EXPECT_TRUE(ends_with_fatal_error(out, true));
    EXPECT_NE(out.err.find("OpenGL"), std::string::npos) << out.err;
}

// Displays of 16, 24 and 30 bits: the game runs on each, except that the classic SDL 1.2 library
// crashes in its OpenGL mode at 10 bits a colour (a segmentation fault inside SDL_SetVideoMode), so
// there the game refuses the mode with its report.
TEST_F(Faults, ADisplayOfDepth16Or24RunsAndOfDepth30RunsOrEndsWithAClearError) {
    for (const char* depth : {"16", "24", "30"}) {
        SCOPED_TRACE(std::string("depth ") + depth);
        PrivateServer server({"-screen", "0", std::string("800x600x") + depth});
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        const Outcome out = run_program({{"DISPLAY", server.display()}, {"VELMORA_FRAMES", "20"}}, {PRELOAD_SCRIPT});
        if (sdl_runtime::classic() && std::string(depth) == "30") {
            EXPECT_TRUE(ends_with_fatal_error(out, true));
            const std::vector<std::string> own = program_lines(out.err);
            EXPECT_EQ(own.empty() ? "" : own.back(),
                      "Cannot open a 400x240 OpenGL window: SDL 1.2.15 cannot open one on a display of 10 bits a "
                      "colour (an X server at depth 30); a display of depth 24 works");
        } else {
            EXPECT_FALSE(out.hung) << out.err;
            EXPECT_EQ(out.signal, 0) << out.err;
            EXPECT_EQ(out.status, 0) << out.err;
        }
    }
}

TEST_F(Faults, AVideoModeThatCannotBeSetEndsWithAClearError) {
    for (const char* fault : {"null", "no-gl"}) {
        SCOPED_TRACE(fault);
        const Outcome out = run_program({{"VELMORA_VIDEO_FAULT", fault}}, {PRELOAD_VIDEO});
        EXPECT_TRUE(ends_with_fatal_error(out, true));
        EXPECT_NE(out.err.find("400x240"), std::string::npos) << out.err;
    }
}

// Processes whose parent is `pid` (the error box runs in one).
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // Any process on the machine may end and be reaped while its file is read.
        const std::string stat = proc_text(static_cast<pid_t>(std::stoi(name)), "stat");
        const std::size_t after_name = stat.rfind(')');
        int parent = 0;
        char state = 0;
        if (after_name != std::string::npos &&
            std::sscanf(stat.c_str() + after_name + 1, " %c %d", &state, &parent) == 2 && parent == pid) {
            found.push_back(static_cast<pid_t>(std::stoi(name)));
        }
    }
    return found;
}

// Gone, or ended and waiting to be reaped (an orphan's new parent may not reap it at once).
bool ended(pid_t pid) {
    const std::string stat = proc_text(pid, "stat");
    const std::size_t after_name = stat.rfind(')');
    return after_name == std::string::npos || stat.compare(after_name, 3, ") Z") == 0;
}

// A viewable top-level window named `title` on the connection's server (0 for none). The classic
// SDL 1.2 library names a first window at start-up and replaces it when the video mode is set, so a
// window may go while the tree is walked: the BadWindow that a request about it then draws only
// means that it is not the one (Xlib's default handler would end the test).
Window find_top_window(Display* display, const char* title, Window parent_of, int depth);

Window top_window(Display* display, const char* title) {
    const auto previous = XSetErrorHandler(ignore_x_error);
    const Window found = find_top_window(display, title, 0, 2);
    XSync(display, False);
    XSetErrorHandler(previous);
    return found;
}

Window find_top_window(Display* display, const char* title, Window parent_of, int depth) {
    // Under a window manager the game's window sits in the manager's frame, one level down.
    Window root = parent_of != 0 ? parent_of : DefaultRootWindow(display), parent = 0, unused = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, root, &unused, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count && found == 0; ++i) {
            char* name = nullptr;
            XWindowAttributes attributes;
            if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
                found = std::strcmp(name, title) == 0 && XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                                attributes.map_state == IsViewable
                            ? children[i]
                            : 0;
                XFree(name);
            }
        }
        for (unsigned i = 0; i < count && found == 0 && depth > 1; ++i) {
            found = find_top_window(display, title, children[i], depth - 1);
        }
        XFree(children);
    }
    return found;
}

// The game's window shows a frame the game drew: its bottom-left pixel has the dark blue it clears to.
bool shows_a_frame(Display* display, Window window) {
    const auto previous = XSetErrorHandler(ignore_x_error);
    XImage* image = XGetImage(display, window, 0, 239, 1, 1, AllPlanes, ZPixmap);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (image == nullptr) {
        return false;
    }
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFFul;
    XDestroyImage(image);
    return pixel == 0x000033ul;
}

// A GL driver that cannot make a context: its X error comes back from inside SDL_SetVideoMode, where
// Xlib's own handler would exit(1) without the report. GALLIUM_DRIVER naming no driver leaves Mesa's
// software path without a screen (Mesa 22 and 25 alike; Mesa 25 has its drivers built into one
// library and no longer reads LIBGL_DRIVERS_PATH), and LIBGL_ALWAYS_INDIRECT asks for no direct
// rendering at all: either way GLX falls back to an indirect context, which an X server without
// indirect GLX (Xvfb's default) refuses.
TEST_F(Faults, AnUnusableGlDriverEndsThroughTheReportNamingTheXError) {
    const std::map<std::string, std::string> cases[] = {
        {{"GALLIUM_DRIVER", "no-such-driver"}},
        {{"LIBGL_ALWAYS_INDIRECT", "1"}},
    };
    for (const auto& env : cases) {
        SCOPED_TRACE(env.begin()->first);
        const Outcome out = run_program(env, {});
        EXPECT_TRUE(ends_with_fatal_error(out, true));
        const std::vector<std::string> own = program_lines(out.err);
        const std::string message = own.empty() ? "" : own.back();
        EXPECT_NE(message.find("X error: BadValue"), std::string::npos) << out.err;
        EXPECT_NE(message.find("in request X_GLXCreateContext"), std::string::npos) << out.err;
    }
}

TEST_F(Faults, LosingTheXServerEndsThroughTheReport) {
    auto server = std::make_unique<PrivateServer>(std::vector<std::string>{});
    ASSERT_FALSE(server->display().empty()) << "Xvfb did not start";
    Display* watch = XOpenDisplay(server->display().c_str());
    ASSERT_NE(watch, nullptr);
    RunHooks hooks;
    hooks.dismiss = false; // the box cannot come up on a server that is gone
    hooks.meanwhile = [&](pid_t) {
        const Window game = top_window(watch, "Velmora");
        if (game == 0 || !shows_a_frame(watch, game)) {
            return false;
        }
        XCloseDisplay(watch);
        server.reset();
        return true;
    };
    const Outcome out = run_program({{"DISPLAY", server->display()}}, {}, 30000, hooks);
    EXPECT_TRUE(ends_with_fatal_error(out, false));
    EXPECT_NE(out.err.find("Lost the connection to the X server"), std::string::npos) << out.err;
}

// A server that stops answering while the game runs holds the loop inside a call to it, and the quit
// that the first SIGTERM or SIGINT asks for is never polled: a second one ends the game at once, by
// its own action. A healthy game quits on the first (see the valgrind case below).
TEST_F(Faults, ASecondQuitSignalEndsAGameWhoseServerStoppedAnswering) {
    if (e2e::emulated()) {
        GTEST_SKIP() << "under an emulator the kernel's signal mask is the emulator's: when the game has taken "
                        "the first signal (its handler gone back to the default) cannot be seen from outside";
    }
    const std::pair<int, int> cases[] = {{SIGTERM, SIGTERM}, {SIGINT, SIGINT}, {SIGTERM, SIGINT}};
    for (const auto& [first, second] : cases) {
        SCOPED_TRACE(std::string(strsignal(first)) + ", then " + strsignal(second));
        PrivateServer server({});
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        Display* x = XOpenDisplay(server.display().c_str());
        ASSERT_NE(x, nullptr);
        enum Step { WINDOW, HELD, FIRST_TAKEN } step = WINDOW;
        RunHooks hooks;
        hooks.dismiss = false;
        // As a terminal's foreground job has them: a launcher that ignores SIGINT (a shell's
        // background job) would pass that on, and the game leaves an ignored quit signal ignored.
        hooks.in_child = [] {
            signal(SIGINT, SIG_DFL);
            signal(SIGTERM, SIG_DFL);
        };
        hooks.meanwhile = [&](pid_t game) {
            switch (step) {
            case WINDOW: {
                const Window window = top_window(x, "Velmora");
                if (window == 0 || !shows_a_frame(x, window)) {
                    return false;
                }
                XCloseDisplay(x);
                x = nullptr;
                kill(server.pid(), SIGSTOP);
                step = HELD;
                return false;
            }
            case HELD:
                if (!waits_in_poll(game)) {
                    return false; // until the game waits on the server
                }
                kill(game, first);
                step = FIRST_TAKEN;
                return false;
            case FIRST_TAKEN:
                if (e2e::catches_signal(game, first)) {
                    return false; // until the first has been handled
                }
                kill(game, second);
                return true;
            }
            return true;
        };
        const Outcome out = run_program({{"DISPLAY", server.display()}}, {}, 20000, hooks);
        kill(server.pid(), SIGCONT);
        if (x != nullptr) {
            XCloseDisplay(x);
        }
        ASSERT_FALSE(out.hung) << out.err;
        EXPECT_EQ(out.signal, second) << "status " << out.status << "; " << out.err;
    }
}

// A healthy game that is slow (under valgrind, on a core shared with two busy loops) starts however
// long that takes and quits with status 0 on one SIGTERM: no clock decides that it hangs.
TEST_F(Faults, UnderValgrindOnALoadedCoreTheGameStartsAndQuitsWithZero) {
    if (SANITIZED) {
        GTEST_SKIP() << "valgrind does not run sanitized programs";
    }
    if (std::system("valgrind --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "valgrind is not installed";
    }
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::size_t core = 0;
    while (!CPU_ISSET(core, &allowed)) {
        ++core;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    std::vector<pid_t> busy;
    for (int i = 0; i < 2; ++i) {
        const pid_t loop = fork();
        if (loop == 0) {
            sched_setaffinity(0, sizeof one, &one);
            for (;;) {
                asm volatile("" ::: "memory"); // a busy loop the compiler keeps
            }
        }
        busy.push_back(loop);
    }
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    RunHooks hooks;
    hooks.in_child = [one] { sched_setaffinity(0, sizeof one, &one); };
    hooks.runner = {"valgrind", "-q", "--suppressions=" VELMORA_SOURCE_DIR "/scripts/valgrind-suppressions.txt"};
    hooks.meanwhile = [&](pid_t game) {
        if (top_window(x, "Velmora") == 0) {
            return false;
        }
        kill(game, SIGTERM);
        return true;
    };
    const Outcome out = run_program({}, {}, 600000, hooks);
    for (const pid_t loop : busy) {
        kill(loop, SIGKILL);
        waitpid(loop, nullptr, 0);
    }
    XCloseDisplay(x);
    ASSERT_FALSE(out.hung) << out.err;
    EXPECT_EQ(out.signal, 0) << out.err;
    EXPECT_EQ(out.status, 0) << out.err;
}

// The box must not outlive its purpose: its window destroyed by another client, its game killed
// outright, a termination signal to the game (also one that comes right after the box's process was
// forked, before either side has its handlers, and one that the launcher had blocked), the game killed
// before the box's process asked to end with it. The box process ends each time, and the game (when
// it is not killed itself) ends through its report, with status 255.
TEST_F(Faults, TheErrorBoxEndsWithItsWindowItsGameOrATerminationSignal) {
    enum Act { DESTROY_WINDOW, KILL_GAME, SIGNAL_GAME, NOTHING };
    struct Case {
        const char* what;
        Act act;                // done from outside once the box is up (NOTHING: the preload acts)
        int signal_number;      // for SIGNAL_GAME
        const char* fork_fault; // VELMORA_FORK_FAULT for tests/preload/fault_fork.cpp, or ""
        bool launched_blocked;  // the game started with SIGTERM blocked
    };
    const Case cases[] = {
        {"its window destroyed from outside", DESTROY_WINDOW, 0, "", false},
        {"the game killed", KILL_GAME, 0, "", false},
        {"SIGTERM to the game", SIGNAL_GAME, SIGTERM, "", false},
        {"SIGHUP to the game", SIGNAL_GAME, SIGHUP, "", false},
        {"SIGTERM to a game its launcher started with SIGTERM blocked", SIGNAL_GAME, SIGTERM, "", true},
        {"SIGTERM right after the fork of the box", NOTHING, 0, "term", false},
        {"the game killed between the fork and the box's check of its parent", NOTHING, 0, "die", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoxWatch x(std::getenv("DISPLAY"));
        pid_t box_process = 0;
        RunHooks hooks;
        hooks.dismiss = false;
        if (c.launched_blocked) {
            hooks.in_child = [] {
                sigset_t term;
                sigemptyset(&term);
                sigaddset(&term, SIGTERM);
                sigprocmask(SIG_BLOCK, &term, nullptr); // kept across exec
            };
        }
        if (c.act != NOTHING) {
            hooks.meanwhile = [&](pid_t game) {
                const Window box = x.find_box();
                const std::vector<pid_t> children = children_of(game);
                if (box == 0 || children.size() != 1) {
                    return false;
                }
                box_process = children[0];
                if (c.act == DESTROY_WINDOW) {
                    XDestroyWindow(x.display(), box);
                    XFlush(x.display());
                } else {
                    kill(game, c.act == KILL_GAME ? SIGKILL : c.signal_number);
                }
                return true;
            };
        }
        std::vector<std::string> preloads = {PRELOAD_VIDEO};
        if (*c.fork_fault != '\0') {
            preloads.push_back(PRELOAD_FORK);
        }
        const Outcome out = run_program({{"VELMORA_VIDEO_FAULT", "null"}, {"VELMORA_FORK_FAULT", c.fork_fault}},
                                        preloads, 15000, hooks);
        for (const std::string& line : lines_of(out.err)) {
            std::sscanf(line.c_str(), "fault_fork: child %d", &box_process);
        }
        ASSERT_NE(box_process, 0) << "no box came up: " << out.err;
        EXPECT_FALSE(out.hung) << out.err;
        if (c.act == KILL_GAME || std::string(c.fork_fault) == "die") {
            EXPECT_EQ(out.signal, SIGKILL);
        } else {
            EXPECT_TRUE(ends_with_fatal_error(out, false));
        }
        EXPECT_TRUE(e2e::poll_until_deadline(5000, [&] { return ended(box_process); }))
            << "the box process is still running";
        if (!ended(box_process)) {
            kill(box_process, SIGKILL);
        }
    }
}

// Standard streams the game was started with that lead nowhere: a standard error whose reader has
// gone must not stop the report (SIGPIPE), and a closed 0, 1 or 2 must not become the descriptor of
// the X connection that the report would then be written into. The box shows the message each time.
TEST_F(Faults, TheReportSurvivesClosedAndBrokenStandardStreams) {
    struct Case {
        const char* what;
        std::vector<int> closed;
        bool broken_pipe;
    };
    const Case cases[] = {
        {"standard error into a pipe nobody reads", {}, true},
        {"0 closed", {0}, false},
        {"1 closed", {1}, false},
        {"2 closed", {2}, false},
        {"0, 1 and 2 closed", {0, 1, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunHooks hooks;
        hooks.in_child = [&] {
            if (c.broken_pipe) {
                int fds[2];
                if (pipe(fds) == 0) {
                    close(fds[0]);
                    dup2(fds[1], 2);
                    close(fds[1]);
                }
            }
            for (int fd : c.closed) {
                close(fd);
            }
        };
        std::map<int, std::string> opened; // what the closed descriptors lead to while the box is up
        hooks.meanwhile = [&](pid_t game) {
            BoxWatch x(std::getenv("DISPLAY"));
            if (x.find_box() == 0) {
                return false;
            }
            for (int fd : c.closed) {
                const std::string link = "/proc/" + std::to_string(game) + "/fd/" + std::to_string(fd);
                char target[256] = "";
                const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
                opened[fd] =
                    n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "(" + std::string(strerror(errno)) + ")";
            }
            return true;
        };
        const Outcome out = run_program({{"VELMORA_VIDEO_FAULT", "null"}}, {PRELOAD_VIDEO}, 30000, hooks);
        EXPECT_FALSE(out.hung);
        EXPECT_EQ(out.signal, 0);
        EXPECT_EQ(out.status, 255);
        ASSERT_TRUE(out.box.has_value()) << "no box";
        EXPECT_NE(out.box->find("Cannot open a 400x240 OpenGL"), std::string::npos) << *out.box;
        for (int fd : c.closed) {
            EXPECT_EQ(opened[fd], "/dev/null") << "descriptor " << fd;
        }
    }
}

// Resize events of sizes the driver cannot draw into (the 16-bit cut makes -1 arrive as 65535) are
// brought within its limits in each direction on its own; the limit itself and ordinary sizes pass
// unchanged, and the game goes on. On the classic SDL 1.2 library no mode is wider than 16383 (its
// 16-bit row pitch at 4 bytes a pixel), whatever the driver holds.
TEST_F(Faults, AResizeBeyondWhatTheDriverHoldsIsBroughtWithinIt) {
    // The sanitizer run draws with softpipe, which takes minutes for one 16384x16384 frame: the
    // largest case is left to the normal build there.
    std::vector<std::pair<const char*, std::pair<long, long>>> cases = {
        {"r:65535:240", {65535, 240}},
        {"r:400:16385", {400, 16385}},
        {"r:16384:1", {16384, 1}},
        // A size the window has not had before: one it had and has left since is followed with the
        // window's latest size (a stale event of a burst, see platform_window_resized), and on the
        // classic library 65535x240 above already gave 16383x240.
        {"r:16383:200", {16383, 200}},
        {"r:640:480", {640, 480}},
    };
    // So does an emulated llvmpipe (qemu-user): the normal build on the machine's own architecture.
    if (!SANITIZED && !e2e::emulated()) {
        cases.insert(cases.begin(), {"r:-1:-1", {65535, 65535}});
    } else if (!SANITIZED) {
        std::printf("left out under an emulator: r:-1:-1, a frame of the largest size the driver holds, which "
                    "emulated llvmpipe draws for minutes\n");
    }
    std::string script = "w:2 limit";
    for (const auto& [step, size] : cases) {
        script += std::string(" ") + step + " w:2 size";
    }
    script += " quit";
    const Outcome out = run_program({{"VELMORA_SCRIPT", script}}, {PRELOAD_SCRIPT}, 120000);
    ASSERT_FALSE(out.hung);
    ASSERT_EQ(out.signal, 0) << out.err;
    EXPECT_EQ(out.status, 0) << out.err;
    long limit = 0;
    std::vector<std::pair<long, long>> sizes;
    for (const std::string& line : lines_of(out.err)) {
        long w = 0, h = 0;
        if (std::sscanf(line.c_str(), "fault_script: GL limit %ld", &w) == 1) {
            limit = w;
        } else if (std::sscanf(line.c_str(), "fault_script: video %ldx%ld", &w, &h) == 2) {
            sizes.emplace_back(w, h);
        }
    }
    ASSERT_GT(limit, 640) << out.err;
    // One limit for both sides: on the classic library at most 16383, the widest mode it can set.
    const long side = sdl_runtime::classic() ? std::min(limit, 16383L) : limit;
    ASSERT_EQ(sizes.size(), cases.size()) << out.err;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const auto [w, h] = cases[i].second;
        EXPECT_EQ(sizes[i], std::make_pair(std::min(w, side), std::min(h, side))) << cases[i].first;
    }
}

// The window made larger than the driver can draw into by another client (the way
// "xdotool windowsize W 32767 32767" does) is brought back within the limit, and the real game goes on
// through several such resizes until its window is closed. A swap into the 32767x32767 window aborted
// inside the driver's X transport; how the window is held before each swap is pinned by
// test_window_hold, deterministically, since from outside the abort shows only in some runs.
TEST_F(Faults, AWindowResizedFromOutsideBeyondTheLimitIsBroughtWithinIt) {
    if (SANITIZED) {
        GTEST_SKIP() << "the sanitizer run draws with softpipe, which takes minutes for one 16384x16384 frame";
    }
    BoxWatch x(std::getenv("DISPLAY"));
    // Under a window manager the game's own window mode (its size hints fix it at 400x240) refuses any
    // resize: the game is put into its resizable mode first, whose hints say the largest size it holds.
    XWindowAttributes screen{};
    const bool managed = XGetWindowAttributes(x.display(), DefaultRootWindow(x.display()), &screen) != 0 &&
                         (screen.all_event_masks & SubstructureRedirectMask) != 0;
    // The frames the game draws, noted by the script preload: each step below waits for frames drawn
    // at the size it needs, however slowly a loaded machine draws them (a frame at the limit is a
    // gigabyte and more).
    char note_path[] = "/tmp/velmora-frames-XXXXXX";
    const int note_fd = mkstemp(note_path);
    ASSERT_GE(note_fd, 0);
    close(note_fd);
    frame_note::Note* const note = frame_note::map(note_path);
    ASSERT_NE(note, nullptr);
    const auto drawn_at = [&](unsigned width, unsigned height, std::uint32_t frames) {
        const frame_note::Seen seen = frame_note::read(*note);
        return seen.width == width && seen.height == height && seen.in_a_row >= frames;
    };
    // Frames at an ordinary mode before the resize, well past the mode change: a resize landing soon
    // after one crashed the driver more often (docs/RELIABILITY.md).
    // Under an emulator a frame takes tens of milliseconds and one at the limit many seconds: fewer
    // frames there, two rounds, and a later deadline for the whole run.
    const bool emulated = e2e::emulated();
    const std::uint32_t SETTLED = emulated ? 50 : 500;
    // Rounds of: frames drawn at an ordinary mode; the window made 32767x32767 from outside; the game's
    // answer awaited, and its mode set at the answered size; then the window made 640x480, a size the
    // game holds, for the next round. A resize that lands at any moment of a frame must be survived,
    // so several rounds give the old fault several chances.
    const int ROUNDS = emulated ? 2 : 4;
    int round = 0;
    enum class Step { SETTLE, READY, SENT, ANSWERED } step = Step::SETTLE;
    std::vector<std::pair<unsigned, unsigned>> answers;
    auto asked_640 = std::chrono::steady_clock::now();
    auto sent = asked_640;                 // when the current round's resize was sent
    std::pair<unsigned, unsigned> from{}; // the ordinary size the round starts from
    Window resized = 0;                   // the window the round resizes
    RunHooks hooks;
    hooks.meanwhile = [&](pid_t) {
        // From the moment the game draws at the round's ordinary size until it has drawn at another
        // mode (or, under a manager, a while after the resize), nothing is asked of the server: the
        // test's own requests, a walk of the window tree each time, are kept out of the frames before
        // the resize and out of the moment it lands.
        const frame_note::Seen seen = frame_note::read(*note);
        const bool moved = seen.width != from.first || seen.height != from.second;
        if (step == Step::READY && !moved) {
            if (seen.in_a_row < SETTLED) {
                return false;
            }
            // As a user would do it.
            const std::string command = "xdotool windowsize " + std::to_string(resized) + " 32767 32767";
            EXPECT_EQ(std::system(command.c_str()), 0) << command;
            step = Step::SENT;
            sent = std::chrono::steady_clock::now();
            return false;
        }
        if (step == Step::READY) {
            step = Step::SETTLE; // the game changed its mode meanwhile: the round starts again
        }
        if (step == Step::SENT && !moved && !(managed && std::chrono::steady_clock::now() - sent > std::chrono::seconds(3))) {
            return false;
        }
        const Window game = top_window(x.display(), "Velmora");
        if (game == 0) {
            return false;
        }
        Window root = 0;
        int gx = 0, gy = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (XGetGeometry(x.display(), game, &root, &gx, &gy, &width, &height, &border, &depth) == 0) {
            return false;
        }
        switch (step) {
        case Step::SETTLE:
            if ((managed || round > 0) && width != 640) {
                // Under a manager: not yet in the resizable mode, or the game's own resize for its last
                // mode reached the manager after the test's and sized the window back; asked again
                // every second (a repeated request changes nothing once it has been carried out).
                const auto now = std::chrono::steady_clock::now();
                if (managed && now - asked_640 > std::chrono::seconds(1)) {
                    XResizeWindow(x.display(), game, 640, 480);
                    XFlush(x.display());
                    asked_640 = now;
                }
                return false;
            }
            if (!drawn_at(width, height, 1)) { // the mode has followed the window
                return false;
            }
            from = {width, height};
            resized = game;
            step = Step::READY;
            return false;
        case Step::READY:
            return false;
        case Step::SENT:
            if (width == 32767 || width == 640) {
                // Not answered yet, or still on the way back to 640x480. Under a manager, the game's own
                // resize for the 640x480 mode can reach the manager after the test's and undo it: the
                // round is then tried again.
                if (managed && width == 640 && std::chrono::steady_clock::now() - sent > std::chrono::seconds(3)) {
                    step = Step::SETTLE;
                }
                return false;
            }
            answers.emplace_back(width, height);
            step = Step::ANSWERED;
            return false;
        case Step::ANSWERED:
            // Once the game has set its mode at the answered size, the pass that set it goes on to draw
            // a frame there (the window made 640x480 now is followed at a later poll): one frame of a
            // gigabyte and more a round, not two, as waiting for the end of the first would give.
            if (!drawn_at(answers.back().first, answers.back().second, 0)) {
                return false;
            }
            if (++round == ROUNDS) {
                probe::XConn* conn = probe::x_open();
                probe::x_send_delete(conn, game);
                probe::x_close(conn);
                return true;
            }
            XResizeWindow(x.display(), game, 640, 480);
            XSync(x.display(), False);
            asked_640 = std::chrono::steady_clock::now();
            step = Step::SETTLE;
            return false;
        }
        return false;
    };
    const Outcome out = run_program(
        {{"VELMORA_SCRIPT", managed ? "limit r:640:480" : "limit"}, {"VELMORA_FRAME_NOTE", note_path}},
        {PRELOAD_SCRIPT}, emulated ? 600000 : 120000, hooks);
    const frame_note::Seen last = frame_note::read(*note);
    frame_note::unmap(note);
    unlink(note_path);
    // Where the test was when the game ended: the round, its step, and the last frames drawn.
    std::ostringstream where;
    where << "round " << round << ", step " << static_cast<int>(step) << ", last frames " << last.in_a_row << " at "
          << last.width << "x" << last.height << "\n";
    ASSERT_FALSE(out.hung) << where.str() << out.err;
    EXPECT_EQ(out.signal, 0) << where.str() << out.err;
    EXPECT_EQ(out.status, 0) << out.err;
    long limit = 0;
    for (const std::string& line : lines_of(out.err)) {
        std::sscanf(line.c_str(), "fault_script: GL limit %ld", &limit);
    }
    ASSERT_GT(limit, 640) << out.err;
    // One limit for both sides: on the classic library at most 16383, the widest mode it can set.
    const unsigned side =
        sdl_runtime::classic() ? std::min(static_cast<unsigned>(limit), 16383u) : static_cast<unsigned>(limit);
    const std::vector<std::pair<unsigned, unsigned>> expected(static_cast<std::size_t>(ROUNDS), {side, side});
    EXPECT_EQ(answers, expected) << out.err;
}

// The report of an X error names the request once (by Xlib's error database where it has an entry,
// by the database's key where it has none) and gives the opcode as major.minor. Extensions start at
// major opcode 128, so the extension there must be named too.
TEST_F(Faults, AnXErrorNamesItsRequestOnceWithTheOpcodeAsMajorDotMinor) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    // Set up on this connection as a program that uses them would: the extension at 128 and GLX.
    std::string first_extension;
    int count = 0;
    char** names = XListExtensions(d, &count);
    for (int i = 0; i < count && first_extension.empty(); ++i) {
        int major = 0, event = 0, error = 0;
        if (XQueryExtension(d, names[i], &major, &event, &error) && major == 128) {
            first_extension = names[i];
        }
    }
    XFreeExtensionList(names);
    ASSERT_FALSE(first_extension.empty()) << "no extension with major opcode 128";
    ASSERT_NE(XInitExtension(d, first_extension.c_str()), nullptr);
    XExtCodes* glx = XInitExtension(d, "GLX");
    ASSERT_NE(glx, nullptr);
    const std::string glx_major = std::to_string(glx->major_opcode);

    const std::string bad_value = "X error: BadValue (integer parameter out of range for operation), in request ";
    const struct {
        int major, minor;
        std::string expected;
    } cases[] = {
        {1, 0, bad_value + "X_CreateWindow (opcode 1.0)"},
        {glx->major_opcode, 3, bad_value + "X_GLXCreateContext (opcode " + glx_major + ".3)"},
        {glx->major_opcode, 200, bad_value + "GLX.200 (opcode " + glx_major + ".200)"},
        {128, 200, bad_value + first_extension + ".200 (opcode 128.200)"},
    };
    for (const auto& c : cases) {
        XErrorEvent error{};
        error.type = 0;
        error.display = d;
        error.error_code = BadValue;
        error.request_code = static_cast<unsigned char>(c.major);
        error.minor_code = static_cast<unsigned char>(c.minor);
        char message[512];
        x_error_message(d, error, message, sizeof message);
        EXPECT_EQ(message, c.expected);
    }
    XCloseDisplay(d);
}

// Fails the first, then the second, ... allocation of the program's own code during start-up and a
// walk through every wizard page, until a run gets through without one failing. Every failure must
// end in a clear fatal error, or be absorbed with the wizard still finished normally. Then the same
// with memory gone for good from the Nth allocation on: the report itself (its message buffer, the
// error box) cannot allocate either, and the message must still reach standard error.
TEST_F(Faults, EveryFailedAllocationOfStartUpAndTheWizardEndsCleanly) {
    if (SANITIZED) {
        GTEST_SKIP() << "the allocation fault library replaces the allocator, which a sanitized program must not";
    }
    int fatal = 0, absorbed = 0;
    unsigned long total = 0;
    for (unsigned long n = 1;; ++n) {
        ASSERT_LE(n, 500u) << "the run never got through";
        SCOPED_TRACE("failing allocation " + std::to_string(n));
        const Outcome out = run_program({{"VELMORA_FAIL_AT", std::to_string(n)}, {"VELMORA_SCRIPT", WIZARD_WALK}},
                                        {PRELOAD_ALLOC, PRELOAD_SCRIPT});
        const bool injected =
            out.err.find("fault_alloc: failing allocation " + std::to_string(n) + ":") != std::string::npos;
        if (!injected) {
            // Past the last allocation: the run is the reference, a clean walk and quit.
            EXPECT_EQ(out.status, 0) << out.err;
            EXPECT_TRUE(program_lines(out.err).empty()) << out.err;
            EXPECT_GT(n, 1u) << "the program's own allocations were not seen at all";
            total = n - 1;
            std::printf("%lu allocations: %d fatal errors, %d absorbed\n", total, fatal, absorbed);
            break;
        }
        if (out.status == 0 && out.signal == 0 && !out.hung) {
            // Absorbed: only acceptable when the program still did everything a clean run does.
            EXPECT_TRUE(program_lines(out.err).empty()) << out.err;
            EXPECT_NE(out.err.find("fault_script: 27 frames"), std::string::npos) << out.err;
            ++absorbed;
            continue;
        }
        EXPECT_TRUE(ends_with_fatal_error(out, true));
        ++fatal;
    }

    for (unsigned long n = 1; n <= total; ++n) {
        SCOPED_TRACE("failing every allocation from " + std::to_string(n) + " on");
        const Outcome out = run_program({{"VELMORA_FAIL_FROM", std::to_string(n)}, {"VELMORA_SCRIPT", WIZARD_WALK}},
                                        {PRELOAD_ALLOC, PRELOAD_SCRIPT});
        if (out.status == 0 && out.signal == 0 && !out.hung) {
            EXPECT_NE(out.err.find("fault_script: 27 frames"), std::string::npos) << out.err;
            continue;
        }
        // The box may not come up without memory; the message must still be there.
        Outcome without_box = out;
        without_box.box.reset();
        EXPECT_TRUE(ends_with_fatal_error(without_box, false));
    }
}

// The tick counter passes 2^32 three seconds after the name page is up. On the name page (its text
// cursor blinks) the window must keep blinking and the frame-rate figure keep being recomputed after
// the wrap.
TEST_F(Faults, TheTickCounterPassing2To32KeepsTheFigureAndTheBlink) {
    char err_path[] = "/tmp/velmora-ticks-XXXXXX";
    const int err_fd = mkstemp(err_path);
    ASSERT_GE(err_fd, 0);
    std::string preload = PRELOAD_TICKS + " " + PRELOAD_SCRIPT;
    if (const char* inherited = std::getenv("LD_PRELOAD"); inherited != nullptr && *inherited != '\0') {
        preload = std::string(inherited) + " " + preload;
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(err_fd, 2);
        setenv("LD_PRELOAD", preload.c_str(), 1);
        setenv("VELMORA_SCRIPT", "w:3 k:13", 1);
        // The name page is on screen from the fifth frame on (Return goes in after the fourth): the
        // counter's three seconds to the wrap begin after the eighth, however slowly frames come.
        setenv("VELMORA_TICKS_AFTER_FRAMES", "8", 1);
        execl(VELMORA_BINARY, VELMORA_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(err_fd);
    auto error_output = [&] {
        std::ifstream in(err_path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };

    probe::XConn* x = probe::x_open();
    ASSERT_NE(x, nullptr);
    unsigned long window = 0;
    e2e::poll_until_deadline(20000, [&] {
        for (unsigned long w : probe::x_find_windows(x, "Velmora")) {
            window = probe::x_viewable(x, w) ? w : window;
        }
        return window != 0;
    });
    ASSERT_NE(window, 0u);
    const bool wrapped = e2e::poll_until_deadline(
        20000, [&] { return error_output().find("fault_ticks: wrapped") != std::string::npos; });
    EXPECT_TRUE(wrapped) << error_output();
    // The picture at the wrap may still be of a frame drawn before it: the grabs begin once the figure
    // shown has changed since, which only a frame drawn after the wrap can show.
    auto figure_now = [&] {
        unsigned w = 0, h = 0;
        const std::vector<std::uint32_t> pixels = probe::x_pixels(x, window, w, h);
        return pixels.size() == std::size_t{w} * h && h > 8 ? e2e::figure_shown(pixels, w, h) : std::string();
    };
    const std::string at_wrap = figure_now();
    const bool redrawn = wrapped && e2e::poll_until_deadline(20000, [&] {
                             const std::string shown = figure_now();
                             return !shown.empty() && shown != at_wrap;
                         });
    EXPECT_TRUE(!wrapped || redrawn) << "the figure shown at the wrap (" << at_wrap << ") never changed";

    // 2.5 s of grabs after that: the figure, and the page without its corner.
    std::set<std::string> figures;
    // The distinct looks, told apart by equality: an ordered set of vectors would be ordered by
    // C++20's three-way comparison, which libstdc++ 12 does with a memcmp given the element count as
    // the byte count on big-endian machines, so that only the first quarter of each picture counted
    // there (and the cursor's rows lie below it).
    std::vector<std::vector<std::uint32_t>> pages;
    int grabs = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (redrawn && std::chrono::steady_clock::now() < end) {
        unsigned w = 0, h = 0;
        std::vector<std::uint32_t> pixels = probe::x_pixels(x, window, w, h);
        if (pixels.size() == std::size_t{w} * h && h > 8) {
            ++grabs;
            figures.insert(e2e::figure_shown(pixels, w, h));
            pixels.resize(std::size_t{w} * (h - 8));
            if (std::find(pages.begin(), pages.end(), pixels) == pages.end()) {
                pages.push_back(std::move(pixels));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    probe::x_close(x);
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    const std::string err = error_output();
    unlink(err_path);

    figures.erase("");
    EXPECT_GE(figures.size(), 2u) << "the figure was not recomputed after the wrap";
    for (const std::string& f : figures) {
        EXPECT_GT(std::atof(f.c_str()), 0.0) << f;
    }
    EXPECT_EQ(pages.size(), 2u) << "the cursor should blink: two looks of the page, on and off (" << grabs
                                << " pictures taken)";
    EXPECT_TRUE(program_lines(err).empty()) << err;
}

// The icon's frame follows the tick counter across its wrap: the real icon code, the real (offset)
// counter, in a child run of this test binary with the tick preload.
TEST_F(Faults, TheIconPhaseFollowsTheTickCounterAcrossItsWrap) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string preload = PRELOAD_TICKS;
    if (const char* inherited = std::getenv("LD_PRELOAD"); inherited != nullptr && *inherited != '\0') {
        preload = std::string(inherited) + " " + preload;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        setenv("LD_PRELOAD", preload.c_str(), 1);
        setenv("VELMORA_TICKS_START", std::to_string(0xFFFFFFFFu - 1499u).c_str(), 1);
        setenv("VELMORA_FAULTS_ICON_CHILD", "1", 1);
        execl("/proc/self/exe", "test_faults", "--gtest_filter=FaultsChild.IconPhase", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    char chunk[512];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;

    // Lines "icon TICKS FRAME": a change of the frame shown, with the counter read right after.
    std::vector<std::pair<std::uint32_t, int>> changes;
    for (const std::string& line : lines_of(text)) {
        unsigned long ticks = 0;
        int frame = 0;
        if (std::sscanf(line.c_str(), "icon %lu %d", &ticks, &frame) == 2) {
            changes.emplace_back(static_cast<std::uint32_t>(ticks), frame);
        }
    }
    ASSERT_GE(changes.size(), 8u) << text;
    int after_wrap = 0;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const auto [ticks, frame] = changes[i];
        // The counter may have moved on by a few milliseconds between the change and its reading.
        const bool matches = frame == icon_frame_for_ticks(ticks) || frame == icon_frame_for_ticks(ticks - 5u);
        EXPECT_TRUE(matches) << "frame " << frame << " shown at " << ticks;
        if (i > 0 && ticks < changes[i - 1].first) {
            after_wrap = 1;
        } else if (after_wrap > 0) {
            ++after_wrap;
        }
    }
    EXPECT_GE(after_wrap, 4) << "the icon stopped changing after the wrap:\n" << text;
}

// Run only as the child of the test above.
TEST(FaultsChild, IconPhase) {
    if (std::getenv("VELMORA_FAULTS_ICON_CHILD") == nullptr) {
        GTEST_SKIP() << "runs as the child of Faults.TheIconPhaseFollowsTheTickCounterAcrossItsWrap";
    }
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    assetdir::TempDir dir("velmora-ticks");
    ASSERT_TRUE(dir.put_text("data/TextBox.bmp", "marker"));
    ASSERT_TRUE(dir.put("data/MyChar.bmp", assetdir::sheet(48, 32, 24)));
    ASSERT_TRUE(assets_locate(dir.path().c_str()));
    const SDL_Surface* shown = nullptr;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3500);
    while (std::chrono::steady_clock::now() < end) {
        icon_animate();
        if (icon_shown != shown) {
            shown = icon_shown;
            const int frame = shown == icon_frames[0]   ? 0
                              : shown == icon_frames[1] ? 1
                              : shown == icon_frames[2] ? 2
                                                        : -1;
            std::printf("icon %u %d\n", static_cast<unsigned>(SDL_GetTicks()), frame);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::fflush(stdout);
}

} // namespace
