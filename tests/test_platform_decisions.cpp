// Decisions of the platform code that are plain functions of their inputs: which size a resize event
// is followed with, and how a start-up report names the window system it waited for.
#include "app/video.h"

#include <gtest/gtest.h> // before Xlib, whose macros (None, Bool) would break it

#include "app/platform_x11.h"

#include <string>
#include <vector>

namespace {

// One step of a window's size history, in the member order follow() uses to build a
// WindowSizeSeen. pass is the main-loop pass in which the size was seen.
struct Seen {
    std::uint16_t width, height;
    std::uint32_t pass;
};

// Runs video_resize_follow on a history held in a vector. An empty history is passed as a count of
// zero, with a data pointer that may be null.
WindowSizeSeen follow(std::uint16_t width, std::uint16_t height, const std::vector<Seen>& history,
                      std::uint32_t pass) {
    std::vector<WindowSizeSeen> seen;
    for (const Seen& s : history) {
        seen.push_back({s.width, s.height, s.pass});
    }
    return video_resize_follow(width, height, seen.data(), seen.size(), pass);
}

TEST(ResizeDecision, OnlyASizeLeftSinceTheEventWasQueuedIsReplaced) {
    struct Case {
        const char* what;
        std::uint16_t width, height; // the event's
        std::vector<Seen> seen;      // oldest first; the last is the window's size now
        std::uint32_t pass;
        std::uint16_t followed_width, followed_height;
    };
    std::vector<Seen> burst; // 600x241 ... 600x299 in this pass, then 600x300: all sharing one width
    for (std::uint16_t i = 0; i < 59; ++i) {
        burst.push_back({600, static_cast<std::uint16_t>(241 + i), 9});
    }
    // This entry has to come last, because the end of the history stands for the window's present
    // size. A queued 600x250 matches the entry at index 9, fifty places before the end, and is
    // still expected to become 600x300.
    burst.push_back({600, 300, 9});
    // The rows turn on the age of the matching entry, counted in passes. With pass 5, a size seen
    // in pass 4 has age 1 and is replaced, while one seen in pass 3 has age 2 and is followed as
    // it came. In the wrapping row the age is 0 - 0xFFFFFFFF, which is 1 in unsigned 32-bit
    // arithmetic, so the size is replaced.
    const Case cases[] = {
        {"no sizes known", 640, 480, {}, 5, 640, 480},
        {"the window's size now", 640, 480, {{400, 240, 1}, {640, 480, 5}}, 5, 640, 480},
        {"left in this pass", 640, 480, {{640, 480, 5}, {800, 600, 5}}, 5, 800, 600},
        {"left, seen in the pass before", 640, 480, {{640, 480, 4}, {800, 600, 5}}, 5, 800, 600},
        {"left two passes ago: followed", 640, 480, {{640, 480, 3}, {800, 600, 5}}, 5, 640, 480},
        {"had long ago and left (a pushed start size)", 400, 240, {{400, 240, 1}, {640, 480, 2}}, 90, 400, 240},
        {"had before and holds again", 640, 480, {{640, 480, 5}, {800, 600, 5}, {640, 480, 5}}, 5, 640, 480},
        {"never had", 700, 500, {{640, 480, 5}, {800, 600, 5}}, 5, 700, 500},
        {"0x0 the window never had", 0, 0, {{640, 480, 5}}, 5, 0, 0},
        {"a size of the burst that shares the final width", 600, 250, burst, 9, 600, 300},
        {"the burst's final size", 600, 300, burst, 9, 600, 300},
        {"only the height left", 600, 480, {{600, 480, 5}, {600, 300, 5}}, 5, 600, 300},
        {"the pass count wraps", 640, 480, {{640, 480, 0xFFFFFFFFu}, {800, 600, 0}}, 0, 800, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WindowSizeSeen got = follow(c.width, c.height, c.seen, c.pass);
        EXPECT_EQ(got.width, c.followed_width);
        EXPECT_EQ(got.height, c.followed_height);
    }
}

// The expected texts fix the precedence. A driver that is set decides alone, even when the other
// window system's variable is set too. An unset or empty driver leaves the choice to DISPLAY and
// WAYLAND_DISPLAY, and with both set the text names both. An empty WAYLAND_DISPLAY counts as
// unset.
TEST(StartReport, NamesTheWindowSystemSdlHeadsFor) {
    struct Case {
        const char* driver;
        const char* display;
        const char* wayland;
        const char* named;
    };
    const Case cases[] = {
        {nullptr, ":1", nullptr, "the X server of DISPLAY=:1"},
        {"", ":1", "", "the X server of DISPLAY=:1"},
        {"x11", ":2", "wayland-1", "the X server of DISPLAY=:2"},
        {nullptr, nullptr, "wayland-1", "the Wayland compositor of WAYLAND_DISPLAY=wayland-1"},
        {"wayland", ":1", "wayland-3", "the Wayland compositor of WAYLAND_DISPLAY=wayland-3"},
        {"wayland", ":1", nullptr, "the Wayland compositor (WAYLAND_DISPLAY is not set)"},
        {nullptr, ":1", "wayland-1", "the X server of DISPLAY=:1 or the Wayland compositor of WAYLAND_DISPLAY=wayland-1"},
        {"kmsdrm", ":1", nullptr, "the SDL video driver \"kmsdrm\" (SDL_VIDEODRIVER=kmsdrm)"},
        {nullptr, nullptr, nullptr, "a window system (neither DISPLAY nor WAYLAND_DISPLAY is set)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.driver ? c.driver : "-") + " " + (c.display ? c.display : "-") + " " +
                     (c.wayland ? c.wayland : "-"));
        char text[256];
        const std::size_t length = window_system_waited_for(text, sizeof text, c.driver, c.display, c.wayland);
        EXPECT_EQ(std::string(text), c.named);
        EXPECT_EQ(length, std::string(c.named).size());
    }
    // Eight bytes hold seven characters and the terminator, so the text is cut to "the X s". The
    // result is the length written, 7, and not the length the whole text would have had, as
    // snprintf would return.
    char small[8];
    EXPECT_EQ(window_system_waited_for(small, sizeof small, nullptr, ":1", nullptr), 7u);
    EXPECT_EQ(std::string(small), "the X s");
}

} // namespace
