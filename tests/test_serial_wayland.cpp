// The real program on SDL's own Wayland driver in a headless sway session (scripts/with-sway.sh): what
// a Wayland desktop does to the window that an X server never does. sway decides the window's place
// and size (a fixed-size window floats; fullscreen gives it the whole output), matches windows to menu
// entries by their app_id, and can go away under the game. Read through sway's own tools
// (support/sway_probe.h).
#include "support/e2e.h"
#include "support/e2e_checks.h"
#include "support/setup_pages.h"
#include "support/sway_probe.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using e2e::page_picture;
using e2e::PageView;
using e2e::Program;

class Wayland : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sway::session()) << "needs a sway session: run under scripts/with-sway.sh";
        ASSERT_EQ(std::getenv("DISPLAY"), nullptr) << "SDL would take X11";
    }
    static e2e::Options run() { return e2e::Options{.binary = VELMORA_BINARY, .preload = "", .pad_count = 1}; }
};

// Desktops find a window's menu entry (its name and icon) by the app_id, which must be the entry's
// file name without ".desktop".
TEST_F(Wayland, TheWindowNamesItsMenuEntry) {
    Program program(run());
    ASSERT_NO_FATAL_FAILURE(e2e::start(program));
    const auto window = sway::window_of_pid(program.pid());
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->app_id, VELMORA_APP_ID);
    EXPECT_TRUE(window->floating) << "a window of one fixed size floats";
    ASSERT_TRUE(program.key("alt+F4"));
    e2e::ends_cleanly(program);
}

// The compositor gives the window the whole output when the player asks for fullscreen (sway's
// Mod+f). SDL's Wayland driver tells the game of no resize then; the page must fill what the
// compositor gave all the same: drawn at the new size (as the game follows an outside resize on X11),
// or its frame scaled to fit by the layer. Drawn 1:1 into a corner of the output, it fails. Keys still
// walk the page, and it comes back to 400x240 when fullscreen ends.
::testing::AssertionResult fills(Program& program, const PageView& view) {
    std::string last = "no picture";
    const bool shown = program.wait_until([&](const std::vector<std::uint32_t>& p, unsigned w, unsigned h) {
        if (w <= 400 || h <= 240) {
            last = "window is " + std::to_string(w) + "x" + std::to_string(h);
            return false;
        }
        const std::string followed = e2e::mismatch(page_picture(view, w, h), p, w, h);
        const std::string scaled = e2e::scaled_mismatch(page_picture(view), p, w, h);
        last = "drawn at the new size: " + followed + "; scaled: " + scaled;
        return followed.empty() || scaled.empty();
    });
    if (shown) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the page does not fill the window: " << last;
}

TEST_F(Wayland, ThePageFillsWhatTheCompositorGives) {
    Program program(run());
    ASSERT_NO_FATAL_FAILURE(e2e::start(program));
    ASSERT_TRUE(sway::command(program.pid(), "fullscreen enable"));
    ASSERT_TRUE(e2e::poll_until_deadline(20000, [&] {
        const auto window = sway::window_of_pid(program.pid());
        return window && window->fullscreen && window->width > 400;
    }));
    EXPECT_TRUE(fills(program, PageView(setup_pages::INTRO)));
    ASSERT_TRUE(program.key("Return"));
    EXPECT_TRUE(fills(program, PageView(setup_pages::NAME).texts({"AAA"})));
    ASSERT_TRUE(sway::command(program.pid(), "fullscreen disable"));
    EXPECT_EQ(program.wait_for(page_picture(PageView(setup_pages::NAME).texts({"AAA"}))), "");
    ASSERT_TRUE(program.key("alt+F4"));
    e2e::ends_cleanly(program);
}

// On an output at scale 2 (a HiDPI screen) the window is as large as at scale 1, 400x240 in the
// desktop's units, and shows the page with each of its pixels doubled: at half that size (400x240 of
// the screen's pixels) the page's text would be hard to read on exactly the screens with the most
// pixels.
TEST_F(Wayland, OnAScaledOutputTheWindowKeepsItsSize) {
    const sway::OutputScale doubled(2);
    ASSERT_TRUE(doubled.set());
    Program program(run());
    ASSERT_TRUE(program.started());
    ASSERT_NE(program.window(), 0u);
    // What the screen shows: two by two of its pixels for each of the page's.
    auto shows_doubled = [&](const PageView& view) {
        std::string last = "no window";
        const bool shown = e2e::poll_until_deadline(20000, [&] {
            const auto window = sway::window_of_pid(program.pid());
            if (!window) {
                return false;
            }
            if (window->width != 400 || window->height != 240) {
                last = "window is " + std::to_string(window->width) + "x" + std::to_string(window->height) +
                       " in the desktop's units";
                return false;
            }
            const auto pixels = sway::pixels(window->x, window->y, window->width, window->height, 2);
            last = e2e::scaled_mismatch(page_picture(view), pixels, 800, 480);
            return last.empty();
        });
        return shown ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << last;
    };
    EXPECT_TRUE(shows_doubled(PageView(setup_pages::INTRO)));
    ASSERT_TRUE(program.key("Return"));
    EXPECT_TRUE(shows_doubled(PageView(setup_pages::NAME).texts({"AAA"})));
    ASSERT_TRUE(program.key("alt+F4"));
    e2e::ends_cleanly(program);
}

// A compositor that takes the connection and never answers (its socket listens, nobody serves it)
// holds SDL_Init: after the start-up deadline the game ends through its report, which names the
// window system it waited for, the Wayland compositor, not an X server that was not involved.
TEST_F(Wayland, ACompositorThatNeverAnswersEndsTheStartNamingIt) {
    char folder[] = "/tmp/velmora-silent-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string socket_path = std::string(folder) + "/wayland-silent";
    const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listening, 8), 0);
    Program program(e2e::Options{.binary = VELMORA_BINARY,
                                 .preload = "",
                                 .pad_count = 1,
                                 .environment = {"WAYLAND_DISPLAY=" + socket_path}});
    EXPECT_EQ(program.wait_exit(60000), 255);
    const std::string err = program.error_output();
    EXPECT_NE(err.find("WAYLAND_DISPLAY=" + socket_path), std::string::npos) << err;
    EXPECT_EQ(err.find("X server"), std::string::npos) << err;
    close(listening);
    unlink(socket_path.c_str());
    rmdir(folder);
}

// sway's process, read from its IPC socket's name (sway-ipc.UID.PID.sock).
pid_t sway_pid() {
    const std::string socket = std::getenv("SWAYSOCK");
    const std::size_t end = socket.rfind(".sock");
    const std::size_t start = socket.rfind('.', end - 1);
    return end == std::string::npos || start == std::string::npos
               ? -1
               : static_cast<pid_t>(std::strtol(socket.substr(start + 1, end - start - 1).c_str(), nullptr, 10));
}

// A compositor that goes away is a lost window system, as a lost X server is: the game ends through
// its fatal report (the message last on standard error, status 255), not as a player's quit. This
// ends the session's sway: it is the file's last test (GoogleTest runs them in the file's order).
TEST_F(Wayland, LosingTheCompositorEndsThroughTheReport) {
    Program program(run());
    ASSERT_NO_FATAL_FAILURE(e2e::start(program));
    const pid_t compositor = sway_pid();
    ASSERT_GT(compositor, 1);
    ASSERT_EQ(kill(compositor, SIGKILL), 0);
    EXPECT_EQ(program.wait_exit(), 255) << program.error_output();
    const std::string err = program.error_output();
    EXPECT_NE(err.find("Lost the connection to the Wayland compositor"), std::string::npos) << err;
}

} // namespace
