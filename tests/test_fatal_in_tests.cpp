// A fatal error that a test reaches ends that test program at once with its message, instead of
// waiting on a modal box that nobody will dismiss. The alarm turns a box that does come up
// into a failure (a signal) rather than a hang. The end goes through the standard exit, so the
// process's exit handlers run after the message.
#include "app/fatal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

void exit_handler() {
    std::fputs("exit handlers ran\n", stderr);
}

TEST(FatalErrorInTestsDeathTest, EndsThroughExitWithItsMessage) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server, where the real box would come up";
    EXPECT_EXIT(
        {
            alarm(20);
            std::atexit(exit_handler);
            fatal_error("Cannot load \"%s\" (code %d)", "data/MyChar.bmp", 7);
        },
        testing::ExitedWithCode(255), "^Cannot load \"data/MyChar.bmp\" \\(code 7\\)\nexit handlers ran\n$");
}

} // namespace
