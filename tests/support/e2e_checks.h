// GoogleTest checks on a running program (support/e2e.h), shared by the end-to-end tests of the
// Linux program and of the Windows one under Wine.
#pragma once

#include "support/e2e.h"
#include "support/sdl_runtime.h"
#include "support/setup_pages.h"

#include <gtest/gtest.h>

#include <string>

namespace e2e {

// Waits until the window shows the page as the view describes it.
inline ::testing::AssertionResult shows(Program& program, const PageView& view) {
    const std::string mismatch = program.wait_for(page_picture(view));
    if (mismatch.empty()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "window never showed the expected page: " << mismatch;
}

// The program has started, its window has appeared and shows the first page.
inline void start(Program& program, int window_timeout_ms = 20000) {
    ASSERT_TRUE(program.started());
    ASSERT_NE(program.window(window_timeout_ms), 0u) << "no window titled Velmora appeared";
    // On the SDL 1.2 library of the test (a program run through Wine maps none of its own).
    if (!sdl_runtime::library_of(program.pid()).empty()) {
        EXPECT_EQ(sdl_runtime::mismatch(program.pid()), "");
        if (const std::string expected = sdl_runtime::expected_beneath(); !expected.empty()) {
            EXPECT_EQ(sdl_runtime::beneath(program.pid()), expected);
        }
    }
    ASSERT_TRUE(shows(program, PageView(setup_pages::INTRO)));
}

// The whole setup walked with pad 0 of scripted pads (the Linux preloads, the Windows build's
// winmm.dll), each page checked; the colour page stays open at the end. The scripts apply one command
// per frame, so a press and its release reach the program in two frames even when written at once.
inline void walk_by_gamepad(Program& program) {
    const std::string a = "button 0 0 1\nbutton 0 0 0";
    const std::string x = "button 0 2 1\nbutton 0 2 0";
    const std::string stick_down = "axis 0 1 32767\naxis 0 1 0";
    const std::string stick_right = "axis 0 0 32767\naxis 0 0 0";
    const std::string hat_down = "hat 0 0 4\nhat 0 0 0";
    const std::string hat_left = "hat 0 0 8\nhat 0 0 0";

    ASSERT_TRUE(program.pad(a));
    ASSERT_TRUE(shows(program, PageView(setup_pages::NAME).texts({"AAA"})));
    ASSERT_TRUE(program.pad(stick_down));
    ASSERT_TRUE(shows(program, PageView(setup_pages::NAME).focused(1).texts({"AAA"})));
    ASSERT_TRUE(program.pad(a));
    ASSERT_TRUE(shows(program, PageView(setup_pages::CHARACTER)));
    ASSERT_TRUE(program.pad(hat_down));
    ASSERT_TRUE(shows(program, PageView(setup_pages::CHARACTER).focused(1)));
    ASSERT_TRUE(program.pad(x));
    ASSERT_TRUE(shows(program, PageView(setup_pages::BIRTHDAY).texts({"", ""})));
    ASSERT_TRUE(program.pad(hat_down + "\n" + stick_down));
    ASSERT_TRUE(shows(program, PageView(setup_pages::BIRTHDAY).focused(2).texts({"", ""})));
    ASSERT_TRUE(program.pad(a));
    ASSERT_TRUE(shows(program, PageView(setup_pages::COLOR).colour(0xFF, 0x44, 0x22)));

    ASSERT_TRUE(program.pad(hat_down + "\n" + stick_right));
    ASSERT_TRUE(shows(program, PageView(setup_pages::COLOR).focused(1).values({15, 5, 2}).colour(0xFF, 0x55, 0x22)));
    ASSERT_TRUE(program.pad(hat_left + "\n" + hat_left));
    ASSERT_TRUE(shows(program, PageView(setup_pages::COLOR).focused(1).values({15, 3, 2}).colour(0xFF, 0x33, 0x22)));
    ASSERT_TRUE(program.pad(stick_down + "\n" + stick_down + "\n" + a + "\n" + a));
    ASSERT_TRUE(shows(program, PageView(setup_pages::COLOR).focused(3).values({15, 3, 2}).colour(0xFF, 0x33, 0x22)));
}

// The program ends by itself with status 0 and has written nothing to standard error.
inline void ends_cleanly(Program& program) {
    EXPECT_EQ(program.wait_exit(), 0);
    EXPECT_EQ(program.error_output(), "");
}

} // namespace e2e
