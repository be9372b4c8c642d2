// The limit a game window is held within (see test_window_hold.cpp for the hold itself) is the
// smallest of the driver's size answers and what the window system holds: each answer, made smaller
// than the others through this program's own glGetIntegerv in front of the driver's, governs alone.
#include <gtest/gtest.h> // before Xlib, whose macros (None, Bool) would break it

#include "app/app.h"
#include "app/platform.h"
#include "app/video.h"
#include "support/watch_heard.h"
#include "support/window_size.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdlib>
#include <ostream>
#include <vector>

namespace {

#ifndef GL_MAX_RENDERBUFFER_SIZE
#define GL_MAX_RENDERBUFFER_SIZE 0x84E8
#endif

using window_size::Size;
using window_size::size_after_outside_resize;
using window_size::size_of;

// Answers the game's own calls of glGetIntegerv get in place of the driver's (the program's references
// bind to the definition below): the value at `index` of what `query` returns.
struct Answer {
    GLenum query;
    int index;
    GLint value;
};
std::vector<Answer> answers;

class WindowLimit : public testing::Test {
  protected:
    // One game for the whole suite, as app_start runs once in a process.
    static void SetUpTestSuite() {
        if (std::getenv("DISPLAY") == nullptr) {
            return;
        }
        app_start();
        started = app_pass();
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWMInfo(&info) > 0) {
            game = info.info.x11.window;
        }
        other = XOpenDisplay(nullptr);
    }
    static void TearDownTestSuite() {
        if (other != nullptr) {
            XCloseDisplay(other);
        }
        SDL_Quit();
    }
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server: run under scripts/with-xvfb.sh";
        ASSERT_TRUE(started);
        ASSERT_NE(game, 0u);
        ASSERT_NE(other, nullptr);
    }

    // Another client resizes the game window to `asked`; then what app_pass does right before its
    // swap runs, the game's event poll not having run since, until the hold has heard of the resize.
    // Returns the window's size then, and makes the window 400x240 again (within every limit: once
    // the hold has heard of that, the window is still 400x240).
    static Size hold_after_resize(Size asked) {
        const Size before = size_of(other, game);
        XResizeWindow(other, game, asked.width, asked.height);
        XSync(other, False);
        EXPECT_EQ(size_of(other, game), size_after_outside_resize(other, game, before, asked));
        EXPECT_TRUE(watch_heard::hold_until_heard(game, asked)) << "the hold never heard of " << asked;
        const Size now = size_of(other, game);
        XResizeWindow(other, game, 400, 240);
        XSync(other, False);
        EXPECT_TRUE(watch_heard::hold_until_heard(game, {400, 240})) << "the hold never heard of 400x240";
        EXPECT_EQ(size_of(other, game), (Size{400, 240}));
        return now;
    }

    static inline bool started = false;
    static inline Window game = 0;
    static inline Display* other = nullptr;
};

// Each of the driver's answers bounds the window on its own, and so does what the window system
// holds: each case makes one answer smaller than the others (or all of them larger than what the
// window system holds), sets the mode again so that the game asks anew, and has the window made as
// wide as a client can ask from outside (the X server takes 65535).
TEST_F(WindowLimit, TheSmallestOfTheDriverAnswersAndTheWindowSystemGoverns) {
    constexpr GLint WIDER = 65535; // past the window system's 32767
    const struct {
        const char* what;
        std::vector<Answer> answers;
        unsigned limit;
    } cases[] = {
        {"viewport width", {{GL_MAX_VIEWPORT_DIMS, 0, 3001}}, 3001},
        {"viewport height", {{GL_MAX_VIEWPORT_DIMS, 1, 3002}}, 3002},
        {"texture size", {{GL_MAX_TEXTURE_SIZE, 0, 3003}}, 3003},
        {"renderbuffer size", {{GL_MAX_RENDERBUFFER_SIZE, 0, 3004}}, 3004},
        {"every answer past what X holds",
         {{GL_MAX_VIEWPORT_DIMS, 0, WIDER},
          {GL_MAX_VIEWPORT_DIMS, 1, WIDER},
          {GL_MAX_TEXTURE_SIZE, 0, WIDER},
          {GL_MAX_RENDERBUFFER_SIZE, 0, WIDER}},
         32767},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        answers = c.answers;
        video_set_mode(400, 240, VIDEO_WINDOW);
        answers.clear();
        EXPECT_EQ(hold_after_resize({65535, 300}), (Size{c.limit, 300}));
        if (HasFailure()) {
            break; // a hold that never hears of a resize would keep every later case waiting too
        }
    }
    video_set_mode(400, 240, VIDEO_WINDOW); // the driver's own answers again
}

} // namespace

extern "C" void glGetIntegerv(GLenum query, GLint* values) {
    using Get = void (*)(GLenum, GLint*);
    static const auto real = reinterpret_cast<Get>(dlsym(RTLD_NEXT, "glGetIntegerv"));
    real(query, values);
    for (const Answer& answer : answers) {
        if (answer.query == query) {
            values[answer.index] = answer.value;
        }
    }
}
