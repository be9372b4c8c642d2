// The real program as a player meets it: started as a process on the X server, driven by real X key
// events (XTEST) or by virtual gamepads preloaded into it, and read back from its window. Every
// check compares the whole window, pixel for pixel, with the picture the layout rules and the font
// give for the page (blinking parts and the frame-rate corner aside, the latter read on its own).
// The pages are drawn from their documented records (support/setup_pages.h), not from the
// program's own, so that a wrong text or value in a page shows as a wrong picture.
#include "support/e2e.h"
#include "support/e2e_checks.h"
#include "support/sdl_runtime.h"
#include "support/setup_pages.h"
#include "support/sway_probe.h"
#include "support/x11_probe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

namespace {

using e2e::ends_cleanly;
using e2e::page_picture;
using e2e::PageView;
using e2e::Program;
using e2e::shows;
using e2e::start;

e2e::Options keyboard_run() {
    return e2e::Options{.binary = VELMORA_BINARY, .preload = "", .pad_count = 1};
}
// The pads: SDL2's virtual joysticks on the compatibility layer, scripted event devices on the
// classic library (which reads /dev/input itself); both take the same commands.
e2e::Options gamepad_run() {
    const char* preload = sdl_runtime::classic() ? VELMORA_BUILD_DIR "/libevdev_pad_preload.so"
                                                 : VELMORA_BUILD_DIR "/libvpad_preload.so";
    return e2e::Options{.binary = VELMORA_BINARY, .preload = preload, .pad_count = 1};
}

class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(std::getenv("DISPLAY") != nullptr || sway::session())
            << "needs an X server or a sway session: run under scripts/with-xvfb.sh or scripts/with-sway.sh";
    }
};

TEST_F(EndToEnd, WholeWizardByKeyboardThenAltF4) {
    Program program(keyboard_run());
    ASSERT_NO_FATAL_FAILURE(start(program));

    ASSERT_TRUE(program.key("Return"));
    ASSERT_TRUE(shows(program, PageView(setup_pages::NAME).texts({"AAA"})));
    ASSERT_TRUE(program.key("BackSpace BackSpace BackSpace"));
    ASSERT_TRUE(shows(program, PageView(setup_pages::NAME).texts({""})));
    ASSERT_TRUE(program.type("Ada Lovelace 1"));
    ASSERT_TRUE(shows(program, PageView(setup_pages::NAME).texts({"Ada Lovelace 1"})));
    // A 15th character does not fit; the Down after it shows the text unchanged.
    ASSERT_TRUE(program.type("5"));
    ASSERT_TRUE(program.key("Down"));
    ASSERT_TRUE(shows(program, PageView(setup_pages::NAME).focused(1).texts({"Ada Lovelace 1"})));

    ASSERT_TRUE(program.key("Return"));
    ASSERT_TRUE(shows(program, PageView(setup_pages::CHARACTER)));
    ASSERT_TRUE(program.key("Down Down"));
    ASSERT_TRUE(shows(program, PageView(setup_pages::CHARACTER).focused(2)));
    ASSERT_TRUE(program.key("Return"));
    ASSERT_TRUE(shows(program, PageView(setup_pages::BIRTHDAY).texts({"", ""})));

    ASSERT_TRUE(program.type("12"));
    ASSERT_TRUE(shows(program, PageView(setup_pages::BIRTHDAY).texts({"12", ""})));
    ASSERT_TRUE(program.key("Down"));
    ASSERT_TRUE(program.type("31"));
    ASSERT_TRUE(shows(program, PageView(setup_pages::BIRTHDAY).focused(1).texts({"12", "31"})));
    ASSERT_TRUE(program.key("Down Return"));
    ASSERT_TRUE(shows(program, PageView(setup_pages::COLOR).colour(0xFF, 0x44, 0x22)));

    ASSERT_TRUE(program.key("Down Right"));
    ASSERT_TRUE(shows(program, PageView(setup_pages::COLOR).focused(1).values({15, 5, 2}).colour(0xFF, 0x55, 0x22)));
    ASSERT_TRUE(program.key("Down Left Left"));
    ASSERT_TRUE(shows(program, PageView(setup_pages::COLOR).focused(2).values({15, 5, 0}).colour(0xFF, 0x55, 0x00)));
    ASSERT_TRUE(program.key("Down Return Return"));
    ASSERT_TRUE(shows(program, PageView(setup_pages::COLOR).focused(3).values({15, 5, 0}).colour(0xFF, 0x55, 0x00)));

    ASSERT_TRUE(program.key("alt+F4"));
    ends_cleanly(program);
}

TEST_F(EndToEnd, WholeWizardByGamepadThenWindowClose) {
    Program program(gamepad_run());
    ASSERT_NO_FATAL_FAILURE(start(program));
    ASSERT_NO_FATAL_FAILURE(e2e::walk_by_gamepad(program));
    ASSERT_TRUE(program.close_window());
    ends_cleanly(program);
}

// Another client resizes the fixed window. With no window manager nothing holds it to its size: on
// both SDL 1.2 libraries a resize event follows, and the game draws the page at the new size. Back to
// the first size and to the new one again: the classic library drops a resize to the size of the one
// it sent last, which these steps never ask for, so each step must be followed. A window manager
// decides for itself: openbox refuses each resize that the window's size hints (largest = smallest =
// 400x240) forbid, weston's grants it (and may refuse the next); the test reads which size the window
// has and expects the page drawn at that size, whichever it is.
// Waits until the window shows the page drawn at the size the window has, a size that must be `size`
// when one is given; `shown` gets the size it was drawn at.
::testing::AssertionResult drawn_at_its_size(Program& program, const PageView& view,
                                             std::optional<std::pair<unsigned, unsigned>> size,
                                             std::pair<unsigned, unsigned>& shown) {
    std::string last = "no picture";
    const bool drawn = program.wait_until([&](const std::vector<std::uint32_t>& p, unsigned w, unsigned h) {
        if (size && (w != size->first || h != size->second)) {
            last = "window is " + std::to_string(w) + "x" + std::to_string(h);
            return false;
        }
        last = e2e::mismatch(page_picture(view, w, h), p, w, h);
        shown = {w, h};
        return last.empty();
    });
    return drawn ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << last;
}

TEST_F(EndToEnd, AnOutsideResizeOfTheFixedWindowIsFollowed) {
    probe::XConn* const conn = probe::x_open();
    ASSERT_NE(conn, nullptr);
    const bool managed = probe::x_window_manager_runs(conn);
    probe::x_close(conn);
    Program program(keyboard_run());
    ASSERT_NO_FATAL_FAILURE(start(program));
    std::pair<unsigned, unsigned> shown{400, 240};
    // Under a manager, whatever size it gave (it may also act after the page was drawn at the size the
    // window had: the next step then starts from the size it gave).
    auto required = [&](std::pair<unsigned, unsigned> size) {
        return managed ? std::nullopt : std::optional<std::pair<unsigned, unsigned>>(size);
    };
    for (const auto& size : {std::pair{640u, 480u}, {400u, 240u}, {640u, 480u}}) {
        SCOPED_TRACE(testing::Message() << size.first << "x" << size.second);
        ASSERT_TRUE(program.resize(size.first, size.second));
        EXPECT_TRUE(drawn_at_its_size(program, PageView(setup_pages::INTRO), required(size), shown));
    }
    ASSERT_TRUE(program.key("Return"));
    EXPECT_TRUE(drawn_at_its_size(program, PageView(setup_pages::NAME).texts({"AAA"}), required(shown), shown));
    ASSERT_TRUE(program.key("alt+F4"));
    ends_cleanly(program);
}

TEST_F(EndToEnd, CtrlCQuitsOnTheNamePage) {
    Program program(keyboard_run());
    ASSERT_NO_FATAL_FAILURE(start(program));
    ASSERT_TRUE(program.key("Return"));
    ASSERT_TRUE(shows(program, PageView(setup_pages::NAME).texts({"AAA"})));
    ASSERT_TRUE(program.key("ctrl+c"));
    ends_cleanly(program);
}

TEST_F(EndToEnd, FrameRateFigureStartsAtZeroThenChangesThenWindowCloses) {
    Program program(keyboard_run());
    ASSERT_TRUE(program.started());
    ASSERT_NE(program.window(), 0u);

    // The first frame that shows the page still shows the first figure.
    const e2e::Picture intro = page_picture(PageView(setup_pages::INTRO));
    std::string first;
    ASSERT_TRUE(program.wait_until([&](const std::vector<std::uint32_t>& p, unsigned w, unsigned h) {
        if (!e2e::mismatch(intro, p, w, h).empty()) {
            return false;
        }
        first = e2e::figure_shown(p, w, h);
        return true;
    }));
    // A figure below one frame a second says by itself that the first frame came after the first
    // second had passed (under an emulator, say): the first figure was recomputed before any
    // picture could show it, and only the rest of the test can hold. Under an emulator the test's own
    // pictures are as slow: the first one it could take may come after the figure's first
    // recomputation whatever the figure (one frame a second was seen), so there the start is checked
    // only when a picture caught it.
    const bool first_frame_late = first != "0.00" && (std::atof(first.c_str()) < 1.0 || e2e::emulated());
    if (!first_frame_late) {
        EXPECT_EQ(first, "0.00");
    }

    std::string later;
    const std::regex figure(R"(\d+\.\d\d)");
    EXPECT_TRUE(program.wait_until([&](const std::vector<std::uint32_t>& p, unsigned w, unsigned h) {
        later = e2e::figure_shown(p, w, h);
        return e2e::mismatch(intro, p, w, h).empty() && later != "0.00" && std::regex_match(later, figure);
    })) << "last figure read: \""
        << later << "\"";

    ASSERT_TRUE(program.close_window());
    ends_cleanly(program);
    if (first_frame_late) {
        GTEST_SKIP() << "the first picture came after the figure's first second (its first figure read " << first
                     << (e2e::emulated() ? ", under an emulator" : "")
                     << "): the figure's start at 0.00 could not be seen; the rest held";
    }
}

} // namespace
