// A game window made larger from outside than the driver can present into is brought back within the
// mode's limit before the frame is swapped, without waiting for the game's next event poll; the limit
// is the smallest of the driver's size answers and what the window system holds.
#include <gtest/gtest.h> // before Xlib, whose macros (None, Bool) would break it

#include "app/app.h"
#include "app/platform.h"
#include "app/video.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <thread>
#include <vector>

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

// Answers the game's own calls of glGetIntegerv get in place of the driver's (the program's references
// bind to the definition below): the value at `index` of what `query` returns.
struct Answer {
    GLenum query;
    int index;
    GLint value;
};
std::vector<Answer> answers;

class WindowHold : public testing::Test {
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
    // swap runs, the game's event poll not having run since, until the window is `held` (the resize's
    // notice reaches the game a moment later) or a second has passed. Returns the window's size then,
    // and makes the window 400x240 again (within every limit, so the hold leaves that size alone).
    static Size hold_after_resize(Size asked, Size held) {
        XResizeWindow(other, game, asked.width, asked.height);
        XSync(other, False);
        EXPECT_EQ(size_of(other, game), asked);
        Size now{};
        for (int i = 0; i < 200; ++i) {
            platform_window_hold();
            now = size_of(other, game);
            if (now == held) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        XResizeWindow(other, game, 400, 240);
        XSync(other, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        platform_window_hold();
        EXPECT_EQ(size_of(other, game), (Size{400, 240}));
        return now;
    }

    static inline bool started = false;
    static inline Window game = 0;
    static inline Display* other = nullptr;
};

TEST_F(WindowHold, AnOversizedWindowIsBroughtWithinTheLimitBeforeTheSwap) {
    const unsigned limit = context_limit();
    ASSERT_LT(limit, 32767u) << "the driver holds any window size: nothing to bring back";
    // One side at a time past the limit, then both.
    const Size cases[][2] = {
        {{32767, 300}, {limit, 300}},
        {{500, 32767}, {500, limit}},
        {{32767, 32767}, {limit, limit}},
        {{limit, limit}, {limit, limit}}, // at the limit: left alone
    };
    for (const auto& [asked, held] : cases) {
        SCOPED_TRACE(testing::Message() << asked.width << "x" << asked.height);
        EXPECT_EQ(hold_after_resize(asked, held), held);
    }
}

// Each of the driver's answers bounds the window on its own, and so does what the window system
// holds: each case makes one answer smaller than the others (or all of them larger than what the
// window system holds), sets the mode again so that the game asks anew, and has the window made as
// wide as a client can ask from outside (the X server takes 65535).
TEST_F(WindowHold, TheSmallestOfTheDriverAnswersAndTheWindowSystemGoverns) {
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
        EXPECT_EQ(hold_after_resize({65535, 300}, {c.limit, 300}), (Size{c.limit, 300}));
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
