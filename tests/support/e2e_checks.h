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
    }
    ASSERT_TRUE(shows(program, PageView(setup_pages::INTRO)));
}

// The program ends by itself with status 0 and has written nothing to standard error.
inline void ends_cleanly(Program& program) {
    EXPECT_EQ(program.wait_exit(), 0);
    EXPECT_EQ(program.error_output(), "");
}

} // namespace e2e
