// fatal_error and its box on a real X server, seen as a player would see it.
//
// Each case runs this binary again as a child ("--child MODE") that brings SDL up the way the game
// does and calls fatal_error; the test finds the "Error" box, reads its window-manager properties,
// its published lines and its pixels, dismisses it with real X input (XTEST through xdotool, or a
// window manager's close message), and checks the child's standard error and exit status.
// Sends X input: run alone, on a private server (scripts/with-xvfb.sh).
// gtest first: Xlib's macros (None, Bool, ...) would break its headers.
#include <gtest/gtest.h>

#include "app/fatal.h"
#include "app/error_box.h"
#include "support/x11_probe.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// ---------------------------------------------------------------------------------------------
// What the child reports, shared by both sides
// ---------------------------------------------------------------------------------------------

constexpr const char* SHORT_FORMAT = "Cannot load \"%s\" (code %d)";
constexpr const char* PERCENT_ARG = "data/%s%n.bmp";
const std::string SHORT_MESSAGE = "Cannot load \"data/%s%n.bmp\" (code 7)";
constexpr const char* OWNER_CAPTION = "Velmora owner";

// Several thousand characters: words of many lengths, two paragraph breaks and one word longer
// than any line.
std::string long_report() {
    std::string text;
    for (int i = 0; text.size() < 6000; ++i) {
        text += std::string(static_cast<std::size_t>(1 + (i * 5) % 9), static_cast<char>('a' + i % 26));
        text += i == 300 || i == 700 ? "\n" : " ";
        if (i == 500) {
            text += std::string(400, 'W') + " ";
        }
    }
    return text;
}

std::string tall_report() {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += "entry " + std::to_string(i) + " of a report too tall for any screen\n";
    }
    return text;
}

std::string expected_message(const std::string& mode) {
    if (mode == "long") {
        return "Report 3: " + long_report();
    }
    if (mode == "tall") {
        return tall_report();
    }
    if (mode == "unformattable") {
        return "fatal error (its message could not be formatted)";
    }
    return SHORT_MESSAGE;
}

// The child: SDL as the game brings it up (the window handle queried before any mode, so 0 on
// X11), a game window when the mode asks for one, then fatal_error.
int run_child(const std::string& mode) {
    SDL_Init(SDL_INIT_VIDEO);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) > 0) {
        main_window = platform_window(info);
    }
    if (mode == "after" || mode == "long") {
        setenv("SDL_VIDEO_WINDOW_POS", "100,150", 1); // away from the screen's centre
        SDL_WM_SetCaption(OWNER_CAPTION, nullptr);
        SDL_SetVideoMode(400, 240, 0, SDL_OPENGL);
        for (int i = 0; i < 10; ++i) {
            SDL_PumpEvents();
            SDL_Delay(10);
        }
    }
    if (mode == "long") {
        fatal_error("Report %d: %s", 3, long_report().c_str());
    }
    if (mode == "tall") {
        fatal_error("%s", tall_report().c_str());
    }
    if (mode == "unformattable") {
        // No multibyte form in the C locale: the C library refuses it. (The classic SDL 1.2 library,
        // falling back to a terminal driver without a display, has set the locale from the
        // environment.)
        std::setlocale(LC_ALL, "C");
        fatal_error("%ls", L"\u00e9");
    }
    fatal_error(SHORT_FORMAT, PERCENT_ARG, 7);
}

// ---------------------------------------------------------------------------------------------
// Processes
// ---------------------------------------------------------------------------------------------

std::string self_path() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool alive(pid_t pid) {
    return waitpid(pid, nullptr, WNOHANG) == 0;
}

// Waits for a process; kills it and returns -1 when it has not ended within timeout_ms.
int wait_exit(pid_t pid, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    while (true) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return status;
        }
        if (done < 0 || std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

struct Child {
    pid_t pid = -1;
    std::string stderr_path;

    ~Child() {
        if (pid > 0 && alive(pid)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (!stderr_path.empty()) {
            unlink(stderr_path.c_str());
        }
    }
    // The exit status (as waitpid gives it), or -1 when it did not end within timeout_ms.
    int finish(int timeout_ms) {
        const int status = wait_exit(pid, timeout_ms);
        pid = -1;
        return status;
    }
    std::string error_output() const { return read_file(stderr_path); }
};

// Without a display SDL probes for Wayland and, finding no runtime directory, says so on standard
// error; a desktop session always has one, so the children get a private one (removed by main).
const std::string& runtime_dir() {
    static const std::string dir = [] {
        char path[] = "/tmp/velmora-runtime-XXXXXX";
        return std::string(mkdtemp(path) != nullptr ? path : "");
    }();
    return dir;
}

// Runs `argv` with the test's environment, DISPLAY replaced by `display` (removed when null),
// standard input and output on /dev/null and standard error into a file.
pid_t spawn(const std::vector<std::string>& argv, const char* display, const std::string& stderr_path) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) {
            env_strings.emplace_back(*e);
        }
    }
    if (display != nullptr) {
        env_strings.push_back(std::string("DISPLAY=") + display);
    }
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
        env_strings.push_back("XDG_RUNTIME_DIR=" + runtime_dir());
    }
    std::vector<char*> env;
    for (std::string& s : env_strings) {
        env.push_back(s.data());
    }
    env.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> arg_ptrs;
    for (std::string& s : args) {
        arg_ptrs.push_back(s.data());
    }
    arg_ptrs.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (stderr_path.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, arg_ptrs[0], &actions, nullptr, arg_ptrs.data(), env.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::unique_ptr<Child> start_child(const std::string& mode, const char* display) {
    auto child = std::make_unique<Child>();
    char path[] = "/tmp/velmora-error-box-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) {
        close(fd);
        child->stderr_path = path;
    }
    child->pid = spawn({self_path(), "--child", mode}, display, child->stderr_path);
    return child;
}

// Runs xdotool with the test's display; true when it succeeded.
bool xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = spawn(argv, std::getenv("DISPLAY"), "");
    if (pid < 0) {
        return false;
    }
    const int status = wait_exit(pid, 10000);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---------------------------------------------------------------------------------------------
// The X side
// ---------------------------------------------------------------------------------------------

// A 1-bit picture: which pixels are text-coloured (black).
struct Ink {
    int w = 0, h = 0;
    std::vector<std::uint8_t> on;
    std::vector<int> marks; // indexes of the ink pixels, to reject a position at the first miss
    bool at(int x, int y) const { return on[static_cast<std::size_t>(y * w + x)] != 0; }
};

Ink ink_of(const std::vector<std::uint32_t>& pixels, unsigned width, unsigned height) {
    Ink ink;
    ink.w = static_cast<int>(width);
    ink.h = static_cast<int>(height);
    ink.on.resize(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        ink.on[i] = pixels[i] == 0x000000 ? 1 : 0;
        if (ink.on[i] != 0) {
            ink.marks.push_back(static_cast<int>(i));
        }
    }
    return ink;
}

bool matches_at(const Ink& hay, const Ink& needle, int x, int y) {
    if (x < 0 || y < 0 || x + needle.w > hay.w || y + needle.h > hay.h) {
        return false;
    }
    for (int mark : needle.marks) {
        if (!hay.at(x + mark % needle.w, y + mark / needle.w)) {
            return false;
        }
    }
    for (int row = 0; row < needle.h; ++row) {
        for (int col = 0; col < needle.w; ++col) {
            if (hay.at(x + col, y + row) != needle.at(col, row)) {
                return false;
            }
        }
    }
    return true;
}

bool find(const Ink& hay, const Ink& needle, int& found_x, int& found_y) {
    for (int y = 0; y + needle.h <= hay.h; ++y) {
        for (int x = 0; x + needle.w <= hay.w; ++x) {
            if (matches_at(hay, needle, x, y)) {
                found_x = x;
                found_y = y;
                return true;
            }
        }
    }
    return false;
}

// The test's own connection, for what the probe does not offer: focus, fonts, text properties.
struct Screen {
    Display* display = nullptr;
    XFontStruct* font = nullptr;
    probe::XConn* conn = nullptr;

    Screen() {
        display = XOpenDisplay(nullptr);
        conn = probe::x_open();
        if (display != nullptr) {
            for (const char* name : ERROR_BOX_FONTS) { // the font the box picks
                font = XLoadQueryFont(display, name);
                if (font != nullptr) {
                    break;
                }
            }
        }
    }
    ~Screen() {
        if (font != nullptr) {
            XFreeFont(display, font);
        }
        if (display != nullptr) {
            XAutoRepeatOn(display);
            XCloseDisplay(display);
        }
        probe::x_close(conn);
    }
    bool ready() const { return display != nullptr && font != nullptr && conn != nullptr; }
    int line_height() const { return font->ascent + font->descent; }

    // How the box's font draws an ASCII line, as ink.
    Ink line_ink(const std::string& line) const {
        std::vector<XChar2b> chars;
        for (char c : line) {
            chars.push_back(XChar2b{0, static_cast<unsigned char>(c)});
        }
        const int w = std::max(1, XTextWidth16(font, chars.data(), static_cast<int>(chars.size())));
        const int h = line_height();
        const Window root = DefaultRootWindow(display);
        const Pixmap pixmap = XCreatePixmap(display, root, static_cast<unsigned>(w), static_cast<unsigned>(h),
                                            static_cast<unsigned>(DefaultDepth(display, DefaultScreen(display))));
        GC gc = XCreateGC(display, pixmap, 0, nullptr);
        XSetFont(display, gc, font->fid);
        XSetForeground(display, gc, WhitePixel(display, DefaultScreen(display)));
        XFillRectangle(display, pixmap, gc, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
        XSetForeground(display, gc, BlackPixel(display, DefaultScreen(display)));
        XDrawString16(display, pixmap, gc, 0, font->ascent, chars.data(), static_cast<int>(chars.size()));
        XImage* image =
            XGetImage(display, pixmap, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w * h));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                pixels[static_cast<std::size_t>(y * w + x)] =
                    static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFFu);
            }
        }
        XDestroyImage(image);
        XFreeGC(display, gc);
        XFreePixmap(display, pixmap);
        return ink_of(pixels, static_cast<unsigned>(w), static_cast<unsigned>(h));
    }

    Ink window_ink(Window window, std::vector<std::uint32_t>* rgb = nullptr) const {
        unsigned w = 0, h = 0;
        std::vector<std::uint32_t> pixels = probe::x_pixels(conn, window, w, h);
        if (rgb != nullptr) {
            *rgb = pixels;
        }
        return ink_of(pixels, w, h);
    }

    std::string utf8_property(Window window, const char* name) const {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string out;
        if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1L << 24, False, AnyPropertyType,
                               &type, &format, &count, &after, &data) == Success &&
            data != nullptr) {
            out.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        return out;
    }

    bool has_focus(Window window) const {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus == window;
    }

    // The window a window manager names active on the root (_NET_ACTIVE_WINDOW); 0 for none.
    Window active_window() const {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        Window active = 0;
        if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False), 0,
                               1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
            data != nullptr) {
            if (type == XA_WINDOW && format == 32 && count == 1) {
                active = static_cast<Window>(*reinterpret_cast<const unsigned long*>(data));
            }
            XFree(data);
        }
        return active;
    }

    // The window has the keyboard focus for good. A window manager that names the active window
    // may take back a focus the client set itself and hand it over once it has placed the window
    // (weston's does: a key sent in between reaches the box only in part), so under one the focus
    // counts once the manager names the window active too.
    bool holds_focus(Window window) const {
        if (!has_focus(window)) {
            return false;
        }
        if (!probe::x_window_manager_runs(conn) || !probe::x_manager_supports(conn, "_NET_ACTIVE_WINDOW")) {
            return true;
        }
        return active_window() == window;
    }
};

template <typename Predicate> bool eventually(Predicate done, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string strip_blanks(const std::string& text) {
    std::string out;
    std::copy_if(text.begin(), text.end(), std::back_inserter(out), [](char c) { return c != ' ' && c != '\n'; });
    return out;
}

bool near(int a, int b) {
    return std::abs(a - b) <= 1;
}

class ErrorBox : public testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X server (scripts/with-xvfb.sh)";
        }
        ASSERT_TRUE(screen.ready()) << "no X connection or no font of the box";
        // Held keys must not repeat: a repeat is a fresh press. (Restored when the test ends.)
        XAutoRepeatOff(screen.display);
        XSync(screen.display, False);
        wait_no_box();
    }

    // A box of an earlier case is gone once its process has ended, but the server may not have
    // destroyed it yet.
    void wait_no_box() {
        ASSERT_TRUE(eventually([&] { return probe::x_find_windows(screen.conn, "Error").empty(); }, 5000));
    }

    // Starts a child in `mode` and waits for its box: shown, drawn and focused.
    Window open_box(const std::string& mode) {
        child = start_child(mode, std::getenv("DISPLAY"));
        EXPECT_GT(child->pid, 0);
        const Window box = probe::x_wait_window(screen.conn, "Error", 20000);
        EXPECT_NE(box, 0u) << "no \"Error\" window appeared";
        if (box == 0) {
            return 0;
        }
        EXPECT_TRUE(eventually([&] { return screen.holds_focus(box); }, 5000)) << "the box did not take the focus";
        const std::string first = split_lines(screen.utf8_property(box, ERROR_BOX_LINES_PROPERTY)).front();
        const Ink first_ink = screen.line_ink(first);
        int x = 0, y = 0;
        EXPECT_TRUE(eventually([&] { return find(screen.window_ink(box), first_ink, x, y); }, 5000))
            << "the first line is not drawn: " << first;
        return box;
    }

    // The child ended with status -1 (255) and wrote exactly the message to standard error.
    void expect_fatal_exit(const std::string& mode) {
        const int status = child->finish(10000);
        ASSERT_NE(status, -1) << "the child did not end after the box was dismissed";
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 255);
        EXPECT_EQ(child->error_output(), expected_message(mode) + "\n");
    }

    void expect_still_open(const char* after) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(alive(child->pid)) << "dismissed by " << after;
    }

    Screen screen;
    std::unique_ptr<Child> child;
};

// ---------------------------------------------------------------------------------------------
// Cases
// ---------------------------------------------------------------------------------------------

// The box as a window manager sees it, before and after the game window exists, dismissed in each
// of the ways a player can.
TEST_F(ErrorBox, ShowsTheMessageModallyAndExitsWithMinusOne) {
    struct Case {
        const char* mode; // "before": no video mode yet, so no owner; "after": owned by the game window
        const char* how;  // Return, Escape, close, click
    } const cases[] = {
        {"before", "Return"},
        {"after", "Escape"},
        {"after", "close"},
        {"before", "click"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " / " + c.how);
        wait_no_box();
        const Window box = open_box(c.mode);
        ASSERT_NE(box, 0u);

        const auto types = probe::x_property_atoms(screen.conn, box, "_NET_WM_WINDOW_TYPE");
        const auto states = probe::x_property_atoms(screen.conn, box, "_NET_WM_STATE");
        EXPECT_NE(std::find(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_DIALOG"), types.end());
        // A window manager keeps the state only when it carries it out (weston's drops it).
        if (!probe::x_window_manager_runs(screen.conn) || probe::x_manager_supports(screen.conn, "_NET_WM_STATE_MODAL")) {
            EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_MODAL"), states.end());
        }

        const probe::Geometry g = probe::x_geometry(screen.conn, box);
        const probe::SizeHints hints = probe::x_size_hints(screen.conn, box);
        EXPECT_EQ(hints.min_w, static_cast<int>(g.w));
        EXPECT_EQ(hints.max_w, static_cast<int>(g.w));
        EXPECT_EQ(hints.min_h, static_cast<int>(g.h));
        EXPECT_EQ(hints.max_h, static_cast<int>(g.h));

        probe::Geometry around = probe::x_root_geometry(screen.conn);
        if (std::string(c.mode) == "after") {
            const auto owners = probe::x_find_windows(screen.conn, OWNER_CAPTION);
            ASSERT_EQ(owners.size(), 1u);
            EXPECT_EQ(probe::x_transient_for(screen.conn, box), owners[0]);
            around = probe::x_geometry(screen.conn, owners[0]);
        } else {
            EXPECT_EQ(probe::x_transient_for(screen.conn, box), 0u);
        }
        // Centred where the box puts itself; a window manager places it as it likes (weston's places
        // a dialog itself), but whole on the screen.
        if (!probe::x_window_manager_runs(screen.conn)) {
            EXPECT_TRUE(near(g.x * 2 + static_cast<int>(g.w), around.x * 2 + static_cast<int>(around.w)));
            EXPECT_TRUE(near(g.y * 2 + static_cast<int>(g.h), around.y * 2 + static_cast<int>(around.h)));
        } else {
            const probe::Geometry root = probe::x_root_geometry(screen.conn);
            EXPECT_TRUE(g.x >= 0 && g.y >= 0 && g.x + static_cast<int>(g.w) <= static_cast<int>(root.w) &&
                        g.y + static_cast<int>(g.h) <= static_cast<int>(root.h))
                << g.x << "," << g.y << " " << g.w << "x" << g.h;
        }

        // The text, percent signs and all, published and drawn.
        EXPECT_EQ(screen.utf8_property(box, ERROR_BOX_LINES_PROPERTY), SHORT_MESSAGE);
        std::vector<std::uint32_t> rgb;
        const Ink ink = screen.window_ink(box, &rgb);
        int text_x = 0, text_y = 0;
        EXPECT_TRUE(find(ink, screen.line_ink(SHORT_MESSAGE), text_x, text_y));

        // The error icon, left of the text: a red disc with a white cross through its centre.
        int left = ink.w, right = -1, top = ink.h, bottom = -1;
        for (int y = 0; y < ink.h; ++y) {
            for (int x = 0; x < ink.w; ++x) {
                const std::uint32_t p = rgb[static_cast<std::size_t>(y * ink.w + x)];
                if ((p >> 16) > 0xC0 && ((p >> 8) & 0xFF) < 0x40 && (p & 0xFF) < 0x40) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
            }
        }
        ASSERT_GE(right - left, 24) << "no red disc";
        EXPECT_NEAR(bottom - top, right - left, 2);
        EXPECT_LT(right, text_x);
        EXPECT_EQ(rgb[static_cast<std::size_t>((top + bottom) / 2 * ink.w + (left + right) / 2)], 0xFFFFFFu);

        const std::string how = c.how;
        if (how == "Return" || how == "Escape") {
            // The box takes the focus as it maps; a window manager may hand it over a moment later.
            ASSERT_TRUE(eventually([&] { return screen.holds_focus(box); }, 5000)) << "the box did not take the focus";
            ASSERT_TRUE(xdotool({"key", how}));
        } else if (how == "close") {
            probe::x_send_delete(screen.conn, box);
        } else {
            // The button is a child of the box (under a window manager, the box is one of its frame).
            std::vector<Window> buttons;
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (XQueryTree(screen.display, box, &root, &parent, &children, &count) != 0) {
                for (unsigned i = 0; i < count; ++i) {
                    if (probe::x_window_name(screen.conn, children[i]) == "OK") {
                        buttons.push_back(children[i]);
                    }
                }
                XFree(children);
            }
            ASSERT_EQ(buttons.size(), 1u);
            const probe::Geometry b = probe::x_geometry(screen.conn, buttons[0]);
            EXPECT_GT(b.y, text_y + g.y) << "the button is below the text";
            ASSERT_TRUE(xdotool({"mousemove", std::to_string(b.x + static_cast<int>(b.w) / 2),
                                 std::to_string(b.y + static_cast<int>(b.h) / 2), "click", "1"}));
        }
        expect_fatal_exit(c.mode);
    }
}

// A click counts only when pressed and released over OK; keys act on their own release.
TEST_F(ErrorBox, DismissesOnlyOnACompleteClickOrKeyStroke) {
    ASSERT_TRUE(xdotool({"keydown", "Return"})); // held before the box appears
    const Window box = open_box("before");
    ASSERT_NE(box, 0u);
    ASSERT_TRUE(xdotool({"keyup", "Return"}));
    expect_still_open("the release of a key pressed before the box");

    const auto buttons = probe::x_find_windows(screen.conn, "OK");
    ASSERT_EQ(buttons.size(), 1u);
    const probe::Geometry b = probe::x_geometry(screen.conn, buttons[0]);
    const probe::Geometry g = probe::x_geometry(screen.conn, box);
    const std::string on_x = std::to_string(b.x + static_cast<int>(b.w) / 2);
    const std::string on_y = std::to_string(b.y + static_cast<int>(b.h) / 2);
    const std::string off_x = std::to_string(g.x + 4); // the box's margin, away from the button
    const std::string off_y = std::to_string(g.y + 4);

    ASSERT_TRUE(xdotool({"mousemove", on_x, on_y, "mousedown", "1", "mousemove", off_x, off_y, "mouseup", "1"}));
    expect_still_open("a click pressed on OK and released off it");
    ASSERT_TRUE(xdotool({"mousemove", off_x, off_y, "mousedown", "1", "mousemove", on_x, on_y, "mouseup", "1"}));
    expect_still_open("a click pressed off OK and released on it");
    ASSERT_TRUE(xdotool({"mousemove", on_x, on_y, "click", "3"}));
    expect_still_open("a secondary click on OK");

    ASSERT_TRUE(xdotool({"keydown", "Escape"}));
    expect_still_open("the press of Escape");
    ASSERT_TRUE(xdotool({"keyup", "Escape"}));
    expect_fatal_exit("before");
}

// Several thousand characters, every line of them drawn at once.
TEST_F(ErrorBox, ShowsALongMessageWhole) {
    const Window box = open_box("long");
    ASSERT_NE(box, 0u);
    const std::string published = screen.utf8_property(box, ERROR_BOX_LINES_PROPERTY);
    const std::string message = expected_message("long");
    ASSERT_GT(message.size(), 5000u);
    EXPECT_EQ(strip_blanks(published), strip_blanks(message));

    const std::vector<std::string> lines = split_lines(published);
    const probe::Geometry g = probe::x_geometry(screen.conn, box);
    const probe::Geometry root = probe::x_root_geometry(screen.conn);
    EXPECT_LE(g.h, root.h);
    EXPECT_LE(g.w, root.w);
    const Ink ink = screen.window_ink(box);
    int x = 0, y = 0;
    ASSERT_TRUE(find(ink, screen.line_ink(lines[0]), x, y));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].empty()) {
            EXPECT_TRUE(matches_at(ink, screen.line_ink(lines[i]), x, y + static_cast<int>(i) * screen.line_height()))
                << "line " << i << " not drawn: " << lines[i];
        }
    }
    ASSERT_TRUE(xdotool({"key", "Return"}));
    expect_fatal_exit("long");
}

// Too tall for the screen even at its full width: the box fills the screen's height and scrolls.
TEST_F(ErrorBox, ScrollsAMessageTallerThanTheScreen) {
    const Window box = open_box("tall");
    ASSERT_NE(box, 0u);
    const std::vector<std::string> lines = split_lines(screen.utf8_property(box, ERROR_BOX_LINES_PROPERTY));
    ASSERT_EQ(lines.size(), 300u);
    EXPECT_EQ(lines.back(), "entry 299 of a report too tall for any screen");
    const probe::Geometry g = probe::x_geometry(screen.conn, box);
    EXPECT_LE(g.h, probe::x_root_geometry(screen.conn).h);

    const Ink last = screen.line_ink(lines.back());
    int x = 0, y = 0;
    EXPECT_FALSE(find(screen.window_ink(box), last, x, y));
    ASSERT_TRUE(xdotool({"key", "End"}));
    EXPECT_TRUE(eventually([&] { return find(screen.window_ink(box), last, x, y); }, 5000)) << "End did not scroll";
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(g.x + x + 10), std::to_string(g.y + y), "click", "4"}));
    EXPECT_TRUE(eventually([&] { return !find(screen.window_ink(box), last, x, y); }, 5000))
        << "the wheel did not scroll back";
    ASSERT_TRUE(xdotool({"key", "Return"}));
    expect_fatal_exit("tall");
}

// Hidden by another client, the box comes back, with and without a window manager; iconified by the
// window manager (at the player's request) it stays iconic until the player brings it back. Only an
// iconic WM_STATE keeps it hidden: a withdrawn one (what a manager leaves behind) does not. Each
// time it then takes the focus again and Return dismisses it.
TEST_F(ErrorBox, ComesBackWhenAnotherClientHidesIt) {
    const struct {
        const char* what;
        bool window_manager;
        const char* hide;   // the xdotool command
        bool comes_back;    // by itself
        bool withdrawn = false; // WM_STATE set to WithdrawnState by another client first
    } cases[] = {
        {"unmapped, no window manager", false, "windowunmap", true},
        {"marked withdrawn, then unmapped, no window manager", false, "windowunmap", true, true},
        {"unmapped under a window manager", true, "windowunmap", true},
        {"iconified by the window manager", true, "windowminimize", false},
    };
    pid_t window_manager = -1;
    auto viewable = [&](Window window) {
        XWindowAttributes attrs{};
        return XGetWindowAttributes(screen.display, window, &attrs) != 0 && attrs.map_state == IsViewable;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.window_manager && window_manager < 0) {
            window_manager = spawn({"openbox"}, std::getenv("DISPLAY"), "");
            ASSERT_GT(window_manager, 0);
            // Until it manages the screen: it names its check window on the root once it has the redirect.
            ASSERT_TRUE(eventually(
                [&] {
                    return !probe::x_property32(screen.conn, DefaultRootWindow(screen.display), "_NET_SUPPORTING_WM_CHECK")
                                .empty();
                },
                10000))
                << "openbox did not manage the screen";
            // It names its check window early in its start-up and gives no focus to windows mapped
            // before that has ended, which it marks nowhere: the time the test always gave it.
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        wait_no_box();
        const Window box = open_box("before");
        ASSERT_NE(box, 0u);
        if (c.withdrawn) {
            const Atom wm_state = XInternAtom(screen.display, "WM_STATE", False);
            const long state[2] = {WithdrawnState, 0}; // state, icon window
            XChangeProperty(screen.display, box, wm_state, wm_state, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(state), 2);
            XSync(screen.display, False);
        }
        ASSERT_TRUE(xdotool({c.hide, std::to_string(box)}));
        if (c.comes_back) {
            EXPECT_TRUE(eventually([&] { return viewable(box); }, 5000)) << "the box stayed hidden";
        } else {
            EXPECT_TRUE(eventually([&] { return !viewable(box); }, 5000)) << "the box was not iconified";
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_FALSE(viewable(box)) << "the box undid the window manager's iconify";
            expect_still_open("being iconified");
            ASSERT_TRUE(xdotool({"windowactivate", std::to_string(box)})); // the player brings it back
            EXPECT_TRUE(eventually([&] { return viewable(box); }, 5000));
        }
        EXPECT_TRUE(eventually([&] { return screen.holds_focus(box); }, 5000)) << "the box did not take the focus";
        ASSERT_TRUE(xdotool({"key", "Return"}));
        expect_fatal_exit("before");
    }
    if (window_manager > 0) {
        kill(window_manager, SIGTERM);
        wait_exit(window_manager, 5000);
    }
}

// With no display to reach the message still goes to standard error and the program still ends.
TEST_F(ErrorBox, WithoutADisplayReportsOnStandardErrorAndExits) {
    ASSERT_FALSE(std::ifstream("/tmp/.X11-unix/X4999").good());
    for (const char* display : {static_cast<const char*>(nullptr), ":4999"}) {
        for (const char* mode : {"before", "after"}) {
            SCOPED_TRACE(std::string(display == nullptr ? "DISPLAY unset" : display) + " / " + mode);
            child = start_child(mode, display);
            ASSERT_GT(child->pid, 0);
            const int status = child->finish(30000);
            ASSERT_NE(status, -1) << "hung";
            ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
            EXPECT_EQ(WEXITSTATUS(status), 255);
            EXPECT_EQ(child->error_output(), SHORT_MESSAGE + "\n");
            EXPECT_TRUE(probe::x_find_windows(screen.conn, "Error").empty());
        }
    }
    // A message the C library cannot format still leaves a report.
    child = start_child("unformattable", nullptr);
    const int status = child->finish(30000);
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_EQ(child->error_output(), expected_message("unformattable") + "\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--child") {
        return run_child(argv[2]);
    }
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
        rmdir(runtime_dir().c_str());
    }
    return result;
}
