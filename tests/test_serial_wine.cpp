// The Windows build of the program, velmora.exe, run under Wine on the test's X server: real X key
// events (XTEST) and scripted pads (the build's winmm.dll) walk the setup pages, and the screen where
// its window is must show what the layout rules put there; the window shows the program's icon; the
// quit keys end it with status 0 and nothing on standard error; a start-up that cannot get an OpenGL
// window (an X server without GLX) shows the Windows error box over the game window and ends with
// status 255 once Return dismisses it.
//
// Needs the Windows build: VELMORA_WINDOWS_BUILD_DIR names it (velmora.exe, SDL.dll, box_probe.exe,
// winmm.dll),
// WINEPREFIX the prepared Wine prefix (default: its wineprefix/). Skipped when the build is not named.
// VELMORA_WINDOWS_PROGRAM runs another velmora.exe (the one unpacked from the players' zip).
#include "support/setup_pages.h"
#include "support/e2e.h"
#include "support/e2e_checks.h"
#include "support/x11_probe.h"
#include "desktop_icon.h"
#include "wizard/wizard.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

using e2e::ends_cleanly;
using e2e::PageView;
using e2e::Program;
using e2e::shows;

// Wine starts slowly the first time a prefix is used.
void start_under_wine(Program& program) {
    e2e::start(program, 30000);
}

std::string windows_build() {
    const char* dir = std::getenv("VELMORA_WINDOWS_BUILD_DIR");
    return dir != nullptr ? dir : "";
}

std::string windows_program() {
    const char* program = std::getenv("VELMORA_WINDOWS_PROGRAM");
    return program != nullptr ? program : windows_build() + "/velmora.exe";
}

e2e::Options wine_run() {
    return e2e::Options{
        .binary = windows_program(), .preload = "", .pad_count = 1, .launcher = {"wine"}, .read_screen = true};
}

// Ends every process of the prefix, so that the next program starts a wineserver (and Wine's desktop
// process) on the display it runs on.
void end_wine() {
    std::system("wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1");
}

class Wine : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!windows_build().empty() && std::getenv("WINEPREFIX") == nullptr) {
            setenv("WINEPREFIX", (windows_build() + "/wineprefix").c_str(), 1);
        }
        setenv("WINEDEBUG", "-all", 1);
    }
    void SetUp() override {
        if (windows_build().empty()) {
            GTEST_SKIP() << "VELMORA_WINDOWS_BUILD_DIR names no Windows build";
        }
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server: run under scripts/with-xvfb.sh";
        ASSERT_EQ(access(windows_program().c_str(), R_OK), 0) << windows_program();
    }
    void TearDown() override { end_wine(); }
};

TEST_F(Wine, WholeWizardByKeyboardThenAltF4) {
    Program program(wine_run());
    ASSERT_NO_FATAL_FAILURE(start_under_wine(program));

    ASSERT_TRUE(program.key("Return"));
    ASSERT_TRUE(shows(program, PageView(setup_pages::NAME).texts({"AAA"})));
    ASSERT_TRUE(program.key("BackSpace BackSpace BackSpace"));
    // Shifted letters and punctuation come through Wine's keyboard layer as typed characters.
    ASSERT_TRUE(program.type("Bo%b Z-9"));
    ASSERT_TRUE(shows(program, PageView(setup_pages::NAME).texts({"Bo%b Z-9"})));
    ASSERT_TRUE(program.key("Down Return"));
    ASSERT_TRUE(shows(program, PageView(setup_pages::CHARACTER)));
    ASSERT_TRUE(program.key("Down Return"));
    ASSERT_TRUE(shows(program, PageView(setup_pages::BIRTHDAY).texts({"", ""})));
    ASSERT_TRUE(program.type("7"));
    ASSERT_TRUE(program.key("Down"));
    ASSERT_TRUE(program.type("24"));
    ASSERT_TRUE(shows(program, PageView(setup_pages::BIRTHDAY).focused(1).texts({"7", "24"})));
    ASSERT_TRUE(program.key("Down Return"));
    ASSERT_TRUE(shows(program, PageView(setup_pages::COLOR).colour(0xFF, 0x44, 0x22)));
    ASSERT_TRUE(program.key("Down Right Down Left Left"));
    ASSERT_TRUE(shows(program, PageView(setup_pages::COLOR).focused(2).values({15, 5, 0}).colour(0xFF, 0x55, 0x00)));

    ASSERT_TRUE(program.key("alt+F4"));
    ends_cleanly(program);
}

// The program in a folder of its own with the scripted winmm.dll of the build beside it, which Wine
// loads in place of its own for SDL.dll; the folder goes with the object.
struct PaddedCopy {
    std::string dir;
    PaddedCopy() {
        char name[] = "/tmp/velmora-wine-pads-XXXXXX";
        if (mkdtemp(name) == nullptr) {
            return;
        }
        const std::string program = windows_program();
        const std::string beside = program.substr(0, program.rfind('/'));
        const std::string copy =
            "cp '" + program + "' '" + beside + "/SDL.dll' '" + windows_build() + "/winmm.dll' '" + name + "/'";
        if (std::system(copy.c_str()) == 0) {
            dir = name;
        }
    }
    ~PaddedCopy() {
        if (!dir.empty()) {
            std::system(("rm -rf '" + dir + "'").c_str());
        }
    }
};

TEST_F(Wine, WholeWizardByGamepadThenWindowClose) {
    PaddedCopy copy;
    ASSERT_FALSE(copy.dir.empty()) << "cannot copy the program and the scripted winmm.dll";
    e2e::Options options = wine_run();
    options.binary = copy.dir + "/velmora.exe";
    options.pad_commands = true;
    options.environment = {"WINEDLLOVERRIDES=winmm=n,b"};
    Program program(options);
    ASSERT_NO_FATAL_FAILURE(start_under_wine(program));
    ASSERT_NO_FATAL_FAILURE(e2e::walk_by_gamepad(program));
    ASSERT_TRUE(program.close_window());
    ends_cleanly(program);
}

TEST_F(Wine, CtrlCAndClosingTheWindowQuitWithStatusZero) {
    for (const bool ctrl_c : {true, false}) {
        SCOPED_TRACE(ctrl_c ? "ctrl+c" : "window closed");
        Program program(wine_run());
        ASSERT_NO_FATAL_FAILURE(start_under_wine(program));
        ASSERT_TRUE(ctrl_c ? program.key("ctrl+c") : program.close_window());
        ends_cleanly(program);
        end_wine();
    }
}

// The icon a desktop shows for the window: the program's own icon resource, which SDL's window class
// loads (Wine hands the window manager the class's small icon, 16 pixels; without the resource it
// would be Wine's default program icon).
TEST_F(Wine, WindowShowsTheProgramIcon) {
    Program program(wine_run());
    ASSERT_NO_FATAL_FAILURE(start_under_wine(program));
    probe::XConn* x = probe::x_open();
    ASSERT_NE(x, nullptr);
    std::vector<unsigned long> icon;
    e2e::poll_until_deadline(10000, [&] {
        icon = probe::x_property32(x, program.window(), "_NET_WM_ICON");
        return !icon.empty();
    });
    probe::x_close(x);
    // Images of width, height, then width * height ARGB words, top row first.
    std::vector<unsigned> sizes;
    for (std::size_t at = 0; at + 2 <= icon.size();) {
        const unsigned long w = icon[at], h = icon[at + 1];
        ASSERT_EQ(w, h);
        ASSERT_LE(at + 2 + w * h, icon.size()) << "a truncated image in _NET_WM_ICON";
        const auto size = static_cast<unsigned>(w);
        SCOPED_TRACE("size " + std::to_string(size));
        int wrong = 0;
        for (unsigned y = 0; y < size; ++y) {
            for (unsigned column = 0; column < size; ++column) {
                wrong += (icon[at + 2 + std::size_t{y} * size + column] & 0xFFFFFFFFu) !=
                         desktop_icon_pixel(size, column, y);
            }
        }
        EXPECT_EQ(wrong, 0) << "pixels differ from the program's icon";
        sizes.push_back(size);
        at += 2 + std::size_t{size} * size;
    }
    EXPECT_FALSE(sizes.empty()) << "the window has no icon";
    ASSERT_TRUE(program.key("alt+F4"));
    ends_cleanly(program);
}

// key=value lines of box_probe.exe.
std::multimap<std::string, std::string> probe_box() {
    std::multimap<std::string, std::string> out;
    const std::string command = "wine '" + windows_build() + "/box_probe.exe' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    std::string all;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
        all.append(chunk, n);
    }
    pclose(pipe);
    std::size_t start = 0;
    for (std::size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = all.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) {
            out.emplace(line.substr(0, eq), line.substr(eq + 1));
        }
    }
    return out;
}

TEST_F(Wine, VideoModeThatCannotBeSetShowsTheErrorBoxOverTheGameWindowThenExits255) {
    end_wine();
    e2e::PrivateServer server({"-extension", "GLX"});
    ASSERT_FALSE(server.display().empty()) << "no Xvfb without GLX";
    const std::string previous = std::getenv("DISPLAY");
    setenv("DISPLAY", server.display().c_str(), 1);
    struct RestoreDisplay {
        std::string value;
        ~RestoreDisplay() {
            end_wine();
            setenv("DISPLAY", value.c_str(), 1);
        }
    } restore{previous};

    const std::string message = "Cannot open a 400x240 OpenGL window: No matching GL pixel format available";
    Program program(wine_run());
    ASSERT_TRUE(program.started());
    probe::XConn* x = probe::x_open();
    ASSERT_NE(x, nullptr);
    const unsigned long box = probe::x_wait_window(x, "Error", 30000);
    ASSERT_NE(box, 0u) << "no X window titled Error appeared; standard error: " << program.error_output();
    const unsigned long game = program.window();
    ASSERT_NE(game, 0u);
    EXPECT_EQ(probe::x_transient_for(x, box), game) << "the box is not transient for the game window";

    // What Windows sees: the box's title, owner, icon and whole text.
    const auto seen = probe_box();
    const auto one = [&](const std::string& key) {
        const auto [first, last] = seen.equal_range(key);
        return std::distance(first, last) == 1 ? first->second : "<" + std::to_string(std::distance(first, last)) + ">";
    };
    EXPECT_EQ(one("title"), "Error");
    EXPECT_EQ(one("owner"), "Velmora");
    EXPECT_EQ(one("icon"), "shown");
    EXPECT_EQ(one("text"), message);
    int status = 0;
    ASSERT_EQ(waitpid(program.pid(), &status, WNOHANG), 0) << "the program ended before its box was dismissed";

    // Return, as a player presses it with no window manager to give the box the focus: the X focus
    // follows the pointer, which rests on the game window beside the box, not on the box. Wine hands
    // keys that reach any of the program's windows to the foreground window's focus, the box's button.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
    const std::string key = "xdotool mousemove --sync --window " + std::to_string(game) + " 4 4 key Return";
    ASSERT_EQ(std::system(key.c_str()), 0);
    EXPECT_EQ(program.wait_exit(), 255);
    // Standard error is a text stream: on Windows its line ends are CR LF.
    EXPECT_EQ(program.error_output(), message + "\r\n");
    probe::x_close(x);
}

} // namespace
