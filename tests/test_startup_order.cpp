// The order of the start-up steps, and a quit pass that draws nothing, seen through a trace of the
// SDL and GL entry points the program calls. The definitions below take the place of the libraries'
// in this executable and pass each call on (found with dlsym(RTLD_NEXT)); the program knows nothing
// of them. Each traced call also notes what of the program's state was in place when it was made,
// which places the steps that make no library call of their own (the wizard's first page).
#include <gtest/gtest.h> // before Xlib, whose macros (None, Bool) would break it

#include "app/app.h"
#include "app/video.h"
#include "draw/font.h"
#include "forms/form.h"
#include "input/bindings.h"
#include "support/gl_record.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Call {
    std::string what;
    bool font;           // the font's texture node existed
    bool form;           // a form was open
    std::uint16_t width; // screen_width
};

bool tracing = false;
int depth = 0; // calls that SDL makes to its own entry points are not the program's
std::vector<Call> calls;

template <typename Function> Function real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Notes a call of the program's when tracing; the object keeps SDL's own nested calls out.
struct Traced {
    explicit Traced(const std::string& what) {
        if (tracing && depth == 0) {
            calls.push_back({what, font_node != nullptr, active_form != nullptr, screen_width});
        }
        ++depth;
    }
    ~Traced() { --depth; }
    Traced(const Traced&) = delete;
    Traced& operator=(const Traced&) = delete;
};

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

} // namespace

extern "C" {

int SDL_Init(Uint32 flags) {
    Traced t("SDL_Init " + hex(flags));
    return real<int (*)(Uint32)>("SDL_Init")(flags);
}

int SDL_GetWMInfo(SDL_SysWMinfo* info) {
    Traced t("SDL_GetWMInfo");
    return real<int (*)(SDL_SysWMinfo*)>("SDL_GetWMInfo")(info);
}

const SDL_VideoInfo* SDL_GetVideoInfo(void) {
    Traced t("SDL_GetVideoInfo");
    return real<const SDL_VideoInfo* (*)()>("SDL_GetVideoInfo")();
}

// SDL 1.2's SDL_putenv is the C library's putenv.
int putenv(char* variable) noexcept {
    Traced t(std::string("putenv ") + variable);
    return real<int (*)(char*)>("putenv")(variable);
}

SDL_Surface* SDL_CreateRGBSurface(Uint32 flags, int width, int height, int depth_, Uint32 r, Uint32 g, Uint32 b,
                                  Uint32 a) {
    Traced t("SDL_CreateRGBSurface " + std::to_string(width) + "x" + std::to_string(height));
    return real<SDL_Surface* (*)(Uint32, int, int, int, Uint32, Uint32, Uint32, Uint32)>("SDL_CreateRGBSurface")(
        flags, width, height, depth_, r, g, b, a);
}

int SDL_NumJoysticks(void) {
    Traced t("SDL_NumJoysticks");
    return real<int (*)()>("SDL_NumJoysticks")();
}

void SDL_WM_SetCaption(const char* title, const char* icon) {
    Traced t(std::string("SDL_WM_SetCaption ") + (title != nullptr ? title : "(null)") +
             (icon == nullptr ? " (no icon title)" : ""));
    real<void (*)(const char*, const char*)>("SDL_WM_SetCaption")(title, icon);
}

int SDL_ShowCursor(int toggle) {
    Traced t("SDL_ShowCursor " + std::to_string(toggle));
    return real<int (*)(int)>("SDL_ShowCursor")(toggle);
}

SDL_Surface* SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags) {
    Traced t("SDL_SetVideoMode " + std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(bpp) +
             " " + hex(flags));
    return real<SDL_Surface* (*)(int, int, int, Uint32)>("SDL_SetVideoMode")(width, height, bpp, flags);
}

void SDL_GL_SwapBuffers(void) {
    Traced t("SDL_GL_SwapBuffers");
    real<void (*)()>("SDL_GL_SwapBuffers")();
}

void glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) {
    Traced t("glClearColor " + std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + " " +
             std::to_string(a));
    real<void (*)(GLclampf, GLclampf, GLclampf, GLclampf)>("glClearColor")(r, g, b, a);
}

void glClear(GLbitfield mask) {
    Traced t("glClear " + hex(mask));
    real<void (*)(GLbitfield)>("glClear")(mask);
}

int SDL_GL_SetAttribute(SDL_GLattr attribute, int value) {
    const char* name = attribute == SDL_GL_RED_SIZE       ? "red"
                       : attribute == SDL_GL_GREEN_SIZE   ? "green"
                       : attribute == SDL_GL_BLUE_SIZE    ? "blue"
                       : attribute == SDL_GL_DEPTH_SIZE   ? "depth"
                       : attribute == SDL_GL_DOUBLEBUFFER ? "double buffer"
                                                          : nullptr;
    Traced t("SDL_GL_SetAttribute " + (name != nullptr ? std::string(name) : std::to_string(attribute)) + " " +
             std::to_string(value));
    return real<int (*)(SDL_GLattr, int)>("SDL_GL_SetAttribute")(attribute, value);
}

void glMatrixMode(GLenum mode) {
    Traced t(mode == GL_MODELVIEW ? "glMatrixMode modelview" : mode == GL_PROJECTION ? "glMatrixMode projection"
                                                                                     : "glMatrixMode " + hex(mode));
    real<void (*)(GLenum)>("glMatrixMode")(mode);
}

void glLoadIdentity(void) {
    Traced t("glLoadIdentity");
    real<void (*)()>("glLoadIdentity")();
}

} // extern "C"

namespace {

std::vector<std::string> names(const std::vector<Call>& list) {
    std::vector<std::string> out;
    for (const Call& c : list) {
        out.push_back(c.what);
    }
    return out;
}

// One process, one start-up: the order first, then the passes on the window it opened.
TEST(StartUp, RunsItsStepsInTheFixedOrderAndAQuitPassDrawsNothing) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server: run under scripts/with-xvfb.sh";
    tracing = true;
    app_start();
    tracing = false;

    // SDL_NumJoysticks is asked again for every pad found; none is attached here.
    const std::vector<std::string> expected = {
        "SDL_Init 0x220",
        "SDL_GetWMInfo",
        "SDL_GetVideoInfo",
        "putenv SDL_VIDEO_CENTERED=1",
        "SDL_CreateRGBSurface 64x35",
        "SDL_NumJoysticks",
        "SDL_WM_SetCaption Velmora (no icon title)",
        "SDL_ShowCursor 0",
        // The buffer layout is asked for before the mode, in this order; no alpha, no stencil.
        "SDL_GL_SetAttribute red 5",
        "SDL_GL_SetAttribute green 5",
        "SDL_GL_SetAttribute blue 5",
        "SDL_GL_SetAttribute depth 0",
        "SDL_GL_SetAttribute double buffer 1",
        "SDL_SetVideoMode 400x240 0 0x40000003",
        "glMatrixMode projection",
        "glLoadIdentity",
        "glMatrixMode modelview",
        "glLoadIdentity",
        "glClearColor 0.000000 0.000000 0.200000 0.000000",
    };
    ASSERT_EQ(names(calls), expected);
    EXPECT_EQ(screen_width, 400u);
    EXPECT_EQ(screen_height, 240u);
    // What each step found done: the font before the pads, the wizard's first page after the caption
    // and before the cursor. The clear colour is set by the mode change itself, with the rest of the
    // drawing state, so that a new GL context never starts on black; the screen size is recorded
    // last, once the whole mode is set.
    const std::size_t font_from = 5; // SDL_NumJoysticks
    const std::size_t form_from = 7; // SDL_ShowCursor
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i].what);
        EXPECT_EQ(calls[i].font, i >= font_from);
        EXPECT_EQ(calls[i].form, i >= form_from);
        EXPECT_EQ(calls[i].width, 0u);
    }

    // One pass with actions_down and actions_prev set as given, traced and recorded.
    auto traced_pass = [](std::uint32_t down, std::uint32_t prev) {
        actions_down = down;
        actions_prev = prev;
        calls.clear();
        tracing = true;
        glrec::start();
        const bool going_on = app_pass();
        glrec::stop();
        tracing = false;
        return going_on;
    };

    // An ordinary pass clears, loads the identity into the modelview matrix (left selected by the
    // mode) before it draws, and swaps once, and hands actions_down to actions_prev; the first one
    // also makes the font's texture (through a staging surface). A modelview matrix spoiled before
    // the pass is the identity again after it, and the projection is left alone.
    GLfloat projection[16] = {};
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glTranslatef(7.0f, 3.0f, 0.0f);
    EXPECT_TRUE(traced_pass(0x5u, 0x1u));
    EXPECT_EQ(names(calls), (std::vector<std::string>{"glClear 0x4000", "glLoadIdentity", "SDL_CreateRGBSurface 64x64",
                                                      "SDL_GL_SwapBuffers"}));
    GLfloat modelview[16] = {}, projection_after[16] = {};
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    glGetFloatv(GL_PROJECTION_MATRIX, projection_after);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(modelview[i], i % 5 == 0 ? 1.0f : 0.0f) << "modelview element " << i;
        EXPECT_EQ(projection_after[i], projection[i]) << "projection element " << i;
    }
    EXPECT_EQ(actions_prev, 0x5u);
    EXPECT_FALSE(glrec::quads().empty());

    // The quit pass: nothing drawn, nothing swapped, actions_prev left as it was.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 0);
    EXPECT_FALSE(traced_pass(0x5u, 0x2u));
    EXPECT_TRUE(calls.empty()) << calls.front().what;
    EXPECT_TRUE(glrec::quads().empty());
    EXPECT_EQ(actions_prev, 0x2u);
    app_shutdown();
}

} // namespace
