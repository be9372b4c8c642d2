// A game window made larger from outside than the driver can present into is brought back within the
// mode's limit before the frame is swapped, without waiting for the game's next event poll.
#include <gtest/gtest.h> // before Xlib, whose macros (None, Bool) would break it

#include "app/app.h"
#include "app/platform.h"
#include "app/video.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <thread>

namespace {

#ifndef GL_MAX_RENDERBUFFER_SIZE
#define GL_MAX_RENDERBUFFER_SIZE 0x84E8
#endif

// The largest side the current context holds, as the game works it out.
unsigned context_limit() {
    GLint viewport[2] = {0, 0}, texture = 0, renderbuffer = 0;
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    GLint limit = platform_window_limit();
    for (const GLint v : {viewport[0], viewport[1], texture, renderbuffer}) {
        if (v > 0) {
            limit = std::min(limit, v);
        }
    }
    return static_cast<unsigned>(limit);
}

struct Size {
    unsigned width, height;
    bool operator==(const Size&) const = default;
};

[[maybe_unused]] std::ostream& operator<<(std::ostream& out, const Size& size) {
    return out << size.width << "x" << size.height;
}

Size size_of(Display* display, Window window) {
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    XGetGeometry(display, window, &root, &x, &y, &w, &h, &border, &depth);
    return {w, h};
}

TEST(WindowHold, AnOversizedWindowIsBroughtWithinTheLimitBeforeTheSwap) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server: run under scripts/with-xvfb.sh";
    app_start();
    ASSERT_TRUE(app_pass());
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_GT(SDL_GetWMInfo(&info), 0);
    const Window game = info.info.x11.window;
    const unsigned limit = context_limit();
    ASSERT_LT(limit, 32767u) << "the driver holds any window size: nothing to bring back";

    // Another client resizes the window, one side at a time past the limit and then both.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const Size cases[][2] = {
        {{32767, 300}, {limit, 300}},
        {{500, 32767}, {500, limit}},
        {{32767, 32767}, {limit, limit}},
        {{limit, limit}, {limit, limit}}, // at the limit: left alone
    };
    for (const auto& [asked, held] : cases) {
        SCOPED_TRACE(testing::Message() << asked.width << "x" << asked.height);
        XResizeWindow(other, game, asked.width, asked.height);
        XSync(other, False);
        ASSERT_EQ(size_of(other, game), asked);
        // What app_pass does right before its swap; the game's event poll has not run since.
        Size now{};
        for (int i = 0; i < 200; ++i) { // the resize's notice reaches the game a moment later
            platform_window_hold();
            now = size_of(other, game);
            if (now == held) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(now, held);
        // Back to an ordinary size for the next case (within the limit, so the hold leaves it).
        XResizeWindow(other, game, 400, 240);
        XSync(other, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        platform_window_hold();
        EXPECT_EQ(size_of(other, game), (Size{400, 240}));
    }
    XCloseDisplay(other);
    SDL_Quit();
}

} // namespace
