// The program on a fresh system, as the fresh-system stage of the test command starts it: inside a
// minimal Debian tree, through a launcher that enters the tree (chroot, and for a player setpriv and
// a clean environment), on the stage's X server. The window must show the intro page, take keys and
// end with status 0 on Alt+F4.
//
// VELMORA_FRESH_COMMAND holds the command, one word per line: the launcher's words, then the program
// or script to run. The launcher must exec its way down to the game (chroot, setpriv, env and the
// build script's final exec do), so that the window's _NET_WM_PID is the process started here.
// VELMORA_FRESH_WINDOW_SECONDS is how long the window may take to appear (a script that installs and
// builds first takes minutes; default 60). Without VELMORA_FRESH_COMMAND the tests skip.
#include "support/e2e.h"
#include "support/e2e_checks.h"
#include "support/setup_pages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> words_of(const char* text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            words.push_back(line);
        }
    }
    return words;
}

TEST(Fresh, ShowsTheIntroPageTakesKeysAndQuitsWithAltF4) {
    const char* command = std::getenv("VELMORA_FRESH_COMMAND");
    if (command == nullptr || *command == '\0') {
        GTEST_SKIP() << "VELMORA_FRESH_COMMAND names no command";
    }
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server: run under scripts/with-xvfb.sh";
    std::vector<std::string> words = words_of(command);
    ASSERT_FALSE(words.empty());
    const std::string program_path = words.back();
    words.pop_back();
    const char* seconds_text = std::getenv("VELMORA_FRESH_WINDOW_SECONDS");
    const int window_seconds = seconds_text != nullptr ? std::atoi(seconds_text) : 60;
    ASSERT_GT(window_seconds, 0);

    e2e::Program program(e2e::Options{
        .binary = program_path, .preload = "", .pad_count = 1, .launcher = words, .output_with_errors = true});
    ASSERT_TRUE(program.started());
    const unsigned long window = program.window(window_seconds * 1000);
    if (window == 0) {
        ADD_FAILURE() << "no window titled Velmora appeared within " << window_seconds << " s";
        std::cout << "--- what the command wrote:\n" << program.error_output();
        return;
    }
    EXPECT_TRUE(e2e::shows(program, e2e::PageView(setup_pages::INTRO)));
    ASSERT_TRUE(program.key("Return"));
    EXPECT_TRUE(e2e::shows(program, e2e::PageView(setup_pages::NAME).texts({"AAA"})));
    ASSERT_TRUE(program.type("Fresh"));
    EXPECT_TRUE(e2e::shows(program, e2e::PageView(setup_pages::NAME).texts({"AAAFresh"})));
    ASSERT_TRUE(program.key("alt+F4"));
    EXPECT_EQ(program.wait_exit(), 0);
    // A build script writes its progress before the game starts; the game itself writes nothing.
    std::cout << "--- what the command wrote:\n" << program.error_output();
}

} // namespace
