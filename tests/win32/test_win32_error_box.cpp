// The error box on Windows, the system's message box: a helper thread finds it while error_box_show
// waits, reads what it shows and who owns it, and dismisses it with its OK button.
#include "app/error_box.h"
#include "app/platform.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the box looked like while it was up.
struct Seen {
    // The helper thread in show_and_dismiss fills this struct without a lock, so a test reads it
    // only after that thread has been joined.
    bool found = false;
    std::string title;
    HWND owner = nullptr;
    std::vector<std::string> texts; // of its static controls
    bool error_icon = false;
    bool modal = false; // the owner took no input while the box was up
};

// The buffer has one byte more than the reported length for the terminator GetWindowTextA writes;
// the second resize cuts it to the count actually copied. "Error" reports 5, gets 6 bytes and ends
// as 5.
std::string text_of(HWND window) {
    std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
    text.resize(static_cast<std::size_t>(GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Called once per child window; param carries the address of the Seen to fill. Returning TRUE
// keeps the enumeration going, so controls after the first match are visited too.
BOOL CALLBACK collect_static(HWND child, LPARAM param) {
    auto& seen = *reinterpret_cast<Seen*>(param);
    char cls[32] = "";
    GetClassNameA(child, cls, sizeof cls);
    if (lstrcmpiA(cls, "Static") == 0) {
        const auto style = static_cast<unsigned long>(GetWindowLongPtrA(child, GWL_STYLE));
        // The kind of a static control is a value in the low style bits, not a flag of its own, so
        // the mask has to strip the other style bits before the comparison.
        if ((style & SS_TYPEMASK) == SS_ICON) {
            const auto icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
            // LoadIcon hands out a shared handle for a system icon, so comparing handles is enough
            // within this one process. The OR keeps an earlier match when another icon control
            // follows.
            seen.error_icon = seen.error_icon || icon == LoadIcon(nullptr, IDI_ERROR);
        } else {
            seen.texts.push_back(text_of(child));
        }
    }
    return TRUE;
}

// Shows the box and, from another thread, inspects and dismisses it. Returns error_box_show's result.
bool show_and_dismiss(const char* text, HWND owner, Seen& seen) {
    // Ends the helper's search early when error_box_show returns without a box having appeared;
    // otherwise the join would wait out the 30 seconds.
    std::atomic<bool> done{false};
    std::thread helper([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done && std::chrono::steady_clock::now() < end) {
            // A message box is a dialog of the system's dialog class.
            HWND box = FindWindowA("#32770", "Error");
            if (box != nullptr && IsWindowVisible(box)) {
                seen.found = true;
                seen.title = text_of(box);
                seen.owner = GetWindow(box, GW_OWNER);
                EnumChildWindows(box, collect_static, reinterpret_cast<LPARAM>(&seen));
                // Read before the box is dismissed, because the owner is enabled again as the box
                // closes. Without an owner this stays false.
                seen.modal = owner != nullptr && !IsWindowEnabled(owner);
                // Posted, not sent: the helper goes on at once and the box's own message loop
                // handles the click.
                PostMessageA(box, WM_COMMAND, IDOK, 0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // Blocks the test's thread while the box is up, which is why finding and dismissing it needs a
    // second thread.
    const bool shown = error_box_show("Error", text, owner);
    done = true;
    // The helper holds references to seen, done and owner, so it must have ended before this
    // function returns.
    helper.join();
    return shown;
}

// The window handle is taken twice, before and after the first video mode, and shared by the tests
// through static members.
class Win32ErrorBox : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_SysWMinfo info;
        // SDL_GetWMInfo checks the version in the struct, so it must be filled in before the call.
        SDL_VERSION(&info.version);
        ASSERT_GT(SDL_GetWMInfo(&info), 0);
        before_mode = platform_window(info);
        ASSERT_NE(SDL_SetVideoMode(400, 240, 0, SDL_OPENGL), nullptr) << SDL_GetError();
        SDL_VERSION(&info.version);
        ASSERT_GT(SDL_GetWMInfo(&info), 0);
        game = platform_window(info);
    }
    static void TearDownTestSuite() { SDL_Quit(); }
    static inline NativeWindow before_mode = nullptr;
    static inline NativeWindow game = nullptr;
};

TEST_F(Win32ErrorBox, TheWindowHandleExistsFromStartUpAndSurvivesTheVideoMode) {
    ASSERT_NE(before_mode, nullptr) << "no window before the first video mode";
    EXPECT_EQ(before_mode, game);
    EXPECT_TRUE(IsWindow(game));
}

TEST_F(Win32ErrorBox, ShowsTheWholeTextWithTheErrorIconOwnedByTheGameWindow) {
    std::string long_text;
    // Adds whole pieces until the size reaches 4000: pieces are 25 to 27 characters long, and the
    // loop ends after 153 of them with 4021.
    for (int i = 0; long_text.size() < 4000; ++i) {
        long_text += "line " + std::to_string(i) + " of a long report; ";
    }
    struct Case {
        const char* name;
        std::string text;
        NativeWindow owner;
    };
    const Case cases[] = {
        {"owned", "Cannot open a 400x240 OpenGL window: No matching GL pixel format available", game},
        {"no owner", "Out of memory: 15 bytes for the text field \"Name: \"", nullptr},
        {"several thousand characters", long_text, game},
        {"percent signs are literal", "100% of %s and %n", game},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        EXPECT_TRUE(show_and_dismiss(c.text.c_str(), c.owner, seen)) << "the box did not end by being dismissed";
        ASSERT_TRUE(seen.found) << "no box titled Error appeared";
        EXPECT_EQ(seen.title, "Error");
        EXPECT_EQ(seen.owner, c.owner);
        EXPECT_TRUE(seen.error_icon) << "the box shows no error icon";
        // Fatal on a mismatch, since the next line indexes the first text.
        ASSERT_EQ(seen.texts.size(), 1u);
        EXPECT_EQ(seen.texts[0], c.text);
        if (c.owner != nullptr) {
            EXPECT_TRUE(seen.modal) << "the game window took input while the box was up";
            EXPECT_TRUE(IsWindowEnabled(c.owner)) << "the game window stays disabled after the box";
        }
    }
}

} // namespace
