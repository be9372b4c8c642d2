// The installed program as the desktop starts it: from the tree that the package (or cmake --install)
// lays out, the menu entry's command must start a program that shows the intro page in a window the
// menu entry matches (StartupWMClass against the window's WM_CLASS), and its error box must carry the
// same class.
//
// The tree is VELMORA_INSTALLED_ROOT (a package unpacked with dpkg-deb -x, or a DESTDIR), with the
// program under usr/; without it the tests skip (the package check of the test command sets it).
#include "support/setup_pages.h"
#include "support/e2e.h"
#include "support/x11_probe.h"
#include "wizard/wizard.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>

namespace {

// The [Desktop Entry] group of a desktop file: key to value (no locale variants are used).
std::map<std::string, std::string> desktop_entry(const std::string& path) {
    std::map<std::string, std::string> keys;
    std::ifstream in(path);
    std::string line;
    bool in_entry = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') {
            in_entry = line == "[Desktop Entry]";
            continue;
        }
        const auto eq = line.find('=');
        if (in_entry && eq != std::string::npos && line.front() != '#') {
            keys[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return keys;
}

bool is_executable_file(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

// The instance and class names of a window's WM_CLASS as xprop prints them, or {"", ""}.
std::pair<std::string, std::string> wm_class(unsigned long window) {
    const std::string command = "xprop -id " + std::to_string(window) + " WM_CLASS";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
        out += buffer;
    }
    std::smatch m;
    static const std::regex property(R"re(WM_CLASS\(STRING\) = "([^"]*)", "([^"]*)")re");
    if (!std::regex_search(out, m, property)) {
        return {"", ""};
    }
    return {m[1], m[2]};
}

class Installed : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* root = std::getenv("VELMORA_INSTALLED_ROOT");
        if (root == nullptr || *root == '\0') {
            GTEST_SKIP() << "VELMORA_INSTALLED_ROOT names no installed tree";
        }
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server: run under scripts/with-xvfb.sh";
        root_ = std::string(root) + "/usr";
        entry_ = desktop_entry(root_ + "/share/applications/" VELMORA_APP_ID ".desktop");
        ASSERT_FALSE(entry_.empty()) << "no menu entry " VELMORA_APP_ID ".desktop under " << root_;

        // Exec is the program's full path, with no arguments: the desktop starts it whatever the PATH
        // (root's, for one, has no /usr/games). The tree must install it there.
        const std::string exec = entry_["Exec"];
        ASSERT_EQ(exec.rfind('/', 0), 0u) << "Exec is not a full path: " << exec;
        ASSERT_EQ(exec.find_first_of(" %"), std::string::npos) << "Exec takes no arguments: " << exec;
        ASSERT_EQ(exec.rfind("/usr/", 0), 0u) << "Exec lies outside the tree's /usr: " << exec;
        if (is_executable_file(root + exec)) {
            binary_ = std::string(root) + exec;
        }
        ASSERT_NE(binary_, "") << "Exec names " << exec << ", which the tree does not install";
    }

    std::string root_;
    std::map<std::string, std::string> entry_;
    std::string binary_;
};

TEST_F(Installed, MenuEntryStartsTheProgramInTheWindowItMatches) {
    e2e::Program program(e2e::Options{.binary = binary_, .preload = "", .pad_count = 1});
    ASSERT_TRUE(program.started());
    const unsigned long window = program.window();
    ASSERT_NE(window, 0u) << "no window titled Velmora appeared";
    EXPECT_EQ(program.wait_for(e2e::page_picture(e2e::PageView(setup_pages::INTRO))), "");

    const auto [instance, window_class] = wm_class(window);
    EXPECT_EQ(window_class, entry_["StartupWMClass"]);
    EXPECT_EQ(instance, entry_["StartupWMClass"]);

    ASSERT_TRUE(program.close_window());
    EXPECT_EQ(program.wait_exit(), 0);
    EXPECT_EQ(program.error_output(), "");
}

TEST_F(Installed, ErrorBoxCarriesTheMenuEntrysClass) {
    // SDL's invisible driver shows no window: the program ends with a fatal error, and the X display
    // stays reachable for its box.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    e2e::Program program(e2e::Options{.binary = binary_, .preload = "", .pad_count = 1});
    unsetenv("SDL_VIDEODRIVER");
    ASSERT_TRUE(program.started());

    probe::XConn* x = probe::x_open();
    ASSERT_NE(x, nullptr);
    const unsigned long box = probe::x_wait_window(x, "Error", 20000);
    probe::x_close(x);
    ASSERT_NE(box, 0u) << "no error box appeared; standard error: " << program.error_output();
    const auto [instance, box_class] = wm_class(box);
    EXPECT_EQ(box_class, entry_["StartupWMClass"]);
    EXPECT_EQ(instance, entry_["StartupWMClass"]);
}

} // namespace
