// The program's start-up, window and video modes, checked on the real X server.
#include "app/app.h"
#include "app/video.h"
#include "draw/font.h"
#include "support/gl_record.h"
#include "support/x11_probe.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <set>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/wait.h>
#include <thread>

namespace {

probe::XConn* x = nullptr;
unsigned long game_window = 0;

// Runs app passes until the X window shows a frame that satisfies `ready` (the server copies frames
// asynchronously, late under load), then returns that frame's pixels; gives up only after a minute,
// a bound for a frame that never comes, not for a slow one.
template <typename Ready> std::vector<std::uint32_t> frame_pixels(unsigned& w, unsigned& h, Ready ready) {
    std::vector<std::uint32_t> pixels;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        EXPECT_TRUE(app_pass());
        glFinish();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pixels = probe::x_pixels(x, game_window, w, h);
        if (!pixels.empty() && ready(pixels, w, h)) {
            break;
        }
    }
    return pixels;
}

bool blue_corner(const std::vector<std::uint32_t>& pixels, unsigned w, unsigned h) {
    return pixels[(h - 1) * w] == 0x000033u;
}

bool any_white(const std::vector<std::uint32_t>& pixels, unsigned w, unsigned x0, unsigned y0, unsigned x1,
               unsigned y1) {
    for (unsigned y = y0; y < y1; ++y) {
        for (unsigned x_ = x0; x_ < x1; ++x_) {
            if (pixels[y * w + x_] == 0xFFFFFFu) {
                return true;
            }
        }
    }
    return false;
}

// The environment after start-up and a few passes: SDL_VIDEO_CENTERED=1 is the one entry the program
// put, whatever SDL 1.2 library runs it (a player's own SDL settings are left as they are).
TEST(AppDeathTest, StartUpPutsOneEntryIntoTheEnvironment) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::unsetenv("SDL_VIDEO_CENTERED");
            std::set<std::string> before;
            for (char** entry = environ; *entry != nullptr; ++entry) {
                before.insert(*entry);
            }
            app_start();
            for (int i = 0; i < 3; ++i) {
                app_pass();
            }
            std::string put;
            for (char** entry = environ; *entry != nullptr; ++entry) {
                if (before.count(*entry) == 0) {
                    put += std::string(put.empty() ? "" : " ") + *entry;
                }
            }
            std::fprintf(stderr, "put: [%s]\n", put.c_str());
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), testing::HasSubstr("put: [SDL_VIDEO_CENTERED=1]"));
}

// Threads made by the program's own code (the code linked into this executable: velmora_core and
// the test), counted by putting this pthread_create in front of the C library's for every caller.
// SDL and the GL driver make threads of their own; the program makes none.
std::atomic<int> own_threads{0};

} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    Dl_info caller{}, self{};
    if (dladdr(__builtin_return_address(0), &caller) != 0 && dladdr(reinterpret_cast<void*>(&own_threads), &self) != 0 &&
        caller.dli_fbase == self.dli_fbase) {
        ++own_threads;
    }
    return real(thread, attributes, start, argument);
}

namespace {

TEST(AppDeathTest, TheProgramStartsNoThreadOfItsOwn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            pthread_t direct; // the count sees a thread made here
            pthread_create(&direct, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
            pthread_join(direct, nullptr);
            const int made_here = own_threads.load();
            own_threads = 0;
            app_start();
            for (int i = 0; i < 20; ++i) {
                app_pass();
            }
            std::fprintf(stderr, "probe %d, own threads %d\n", made_here, own_threads.load());
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), testing::HasSubstr("probe 1, own threads 0"));
}

// SIGTERM asks a running game to quit: the next pass reports it, and the program ends with status 0.
// Also after SDL was shut down and started again in the same process (the handlers of the first
// start must not stand in the second's way).
TEST(AppDeathTest, SigtermQuitsAtTheNextPassAlsoAfterASecondStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int starts : {1, 2}) {
        SCOPED_TRACE(starts);
        EXPECT_EXIT(
            {
                app_start();
                if (starts == 2) {
                    SDL_Quit();
                    app_start();
                }
                app_pass();
                raise(SIGTERM);
                const bool going_on = app_pass();
                app_shutdown();
                std::exit(going_on ? 1 : 0);
            },
            testing::ExitedWithCode(0), "");
    }
}

// A driver that shows no window ends the start-up through the report with SDL still up, as every
// report does; only the terminal drivers ("caca", "aalib", which take the terminal over) are shut down
// first (test_faults checks that the terminal comes back).
TEST(AppDeathTest, ADriverWithoutAWindowIsReportedWithSdlStillUp) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("SDL_VIDEODRIVER", "dummy", 1);
            std::atexit([] {
                std::fprintf(stderr, "video at the end: %s\n", SDL_WasInit(SDL_INIT_VIDEO) != 0 ? "up" : "shut down");
            });
            app_start();
            std::_Exit(0);
        },
        testing::ExitedWithCode(255), testing::HasSubstr("video at the end: up"));
}

TEST(App, StartUpOpensTheCentredFixedSizeWindow) {
    x = probe::x_open();
    ASSERT_NE(x, nullptr);
    // SDL marks frameless windows with this hint only when the atom exists when its video starts.
    probe::x_intern(x, "_MOTIF_WM_HINTS");
    app_start();
    game_window = probe::x_wait_window(x, "Velmora", 5000);
    ASSERT_NE(game_window, 0u);

    probe::Geometry g = probe::x_geometry(x, game_window);
    probe::Geometry root = probe::x_root_geometry(x);
    EXPECT_EQ(g.w, 400u);
    EXPECT_EQ(g.h, 240u);
    EXPECT_NEAR(g.x, static_cast<int>(root.w - 400) / 2, 1);
    EXPECT_NEAR(g.y, static_cast<int>(root.h - 240) / 2, 1);

    probe::SizeHints hints = probe::x_size_hints(x, game_window);
    EXPECT_EQ(hints.min_w, 400);
    EXPECT_EQ(hints.max_w, 400);
    EXPECT_EQ(hints.min_h, 240);
    EXPECT_EQ(hints.max_h, 240);

    const SDL_Surface* screen = SDL_GetVideoSurface();
    ASSERT_NE(screen, nullptr);
    EXPECT_NE(screen->flags & SDL_OPENGL, 0u);
    EXPECT_EQ(screen->flags & SDL_RESIZABLE, 0u);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    EXPECT_STREQ(std::getenv("SDL_VIDEO_CENTERED"), "1");
    EXPECT_EQ(screen_width, 400);
    EXPECT_EQ(screen_height, 240);
    EXPECT_EQ(desktop_width, root.w);
    EXPECT_EQ(desktop_height, root.h);
}

TEST(App, FramesShowTheClearColourAndTheFrameRateCorner) {
    unsigned w = 0, h = 0;
    std::vector<std::uint32_t> pixels = frame_pixels(w, h, blue_corner);
    ASSERT_EQ(w, 400u);
    ASSERT_EQ(h, 240u);
    // Dark blue where nothing is drawn: the bottom-left corner and the right edge above the figure.
    EXPECT_EQ(pixels[239 * w + 0], 0x000033u);
    EXPECT_EQ(pixels[200 * w + 399], 0x000033u);
    // The figure's text: right-aligned one pixel from the right edge, 8 pixels from the bottom.
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(app_frame_rate.figure));
    const unsigned tw = static_cast<unsigned>(text_width("%s", text));
    EXPECT_TRUE(any_white(pixels, w, 399 - tw, 232, 399, 239)) << text;
    EXPECT_FALSE(any_white(pixels, w, 0, 224, 399 - tw, 232)) << "nothing just above the figure";
}

// The corner's place is computed in 16 bits that wrap: in a mode narrower and lower than the
// figure's text it starts at 65536 + 19 - w, 65536 + 4 - 8, which the quads hand GL as the signed
// vertices 19 - w and -4 (the text runs off the top-left corner), not clamped to the window.
TEST(App, TheFigureWrapsPastTheTopLeftInAModeSmallerThanItsText) {
    video_set_mode(20, 4, VIDEO_RESIZABLE);
    const float saved = app_frame_rate.figure;
    app_frame_rate.figure = 2000.0f; // drawn from this before the pass's own update can change it
    const std::int32_t w = text_width("%s", "2000.00");
    ASSERT_GT(w, 19);
    glrec::start();
    EXPECT_TRUE(app_pass());
    glrec::stop();
    app_frame_rate.figure = saved;
    EXPECT_GE(glrec::find_text("2000.00", 19 - w, -4, 1), 0) << "drawn:" << glrec::describe();
    video_set_mode(400, 240, VIDEO_WINDOW);
}

TEST(App, ResizableModeMovesEverythingToTheNewSize) {
    video_set_mode(640, 480, VIDEO_RESIZABLE);
    EXPECT_EQ(screen_width, 640);
    EXPECT_EQ(screen_height, 480);
    for (TextureNode* node = texture_nodes; node != nullptr; node = node->next) {
        EXPECT_EQ(node->texture, 0u);
    }
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 640);
    EXPECT_EQ(viewport[3], 480);
    GLfloat projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    EXPECT_FLOAT_EQ(projection[0], 2.0f / 640.0f);
    EXPECT_FLOAT_EQ(projection[5], -2.0f / 480.0f);
    EXPECT_FLOAT_EQ(projection[12], -1.0f);
    EXPECT_FLOAT_EQ(projection[13], 1.0f);
    GLint matrix_mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &matrix_mode);
    EXPECT_EQ(matrix_mode, GL_MODELVIEW);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));

    probe::SizeHints hints = probe::x_size_hints(x, game_window);
    EXPECT_FALSE(hints.min_w == hints.max_w && hints.min_w != 0) << "the window can be resized now";
    std::vector<unsigned long> motif = probe::x_property32(x, game_window, "_MOTIF_WM_HINTS");
    EXPECT_TRUE(motif.size() < 3 || motif[2] != 0) << "framed";

    // The next frames draw the font again, the figure in the new bottom-right corner.
    unsigned w = 0, h = 0;
    std::vector<std::uint32_t> pixels = frame_pixels(w, h, blue_corner);
    ASSERT_EQ(w, 640u);
    ASSERT_EQ(h, 480u);
    EXPECT_NE(font_node->texture, 0u);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(app_frame_rate.figure));
    const unsigned tw = static_cast<unsigned>(text_width("%s", text));
    EXPECT_TRUE(any_white(pixels, w, 639 - tw, 472, 639, 479));
}

TEST(App, DesktopModeTakesTheDesktopSize) {
    video_set_mode(100, 100, VIDEO_DESKTOP);
    EXPECT_EQ(screen_width, desktop_width);
    EXPECT_EQ(screen_height, desktop_height);
    const SDL_Surface* screen = SDL_GetVideoSurface();
    EXPECT_EQ(screen->w, desktop_width);
    EXPECT_EQ(screen->h, desktop_height);
}

TEST(App, BorderlessModeDropsTheFrame) {
    video_set_mode(300, 200, VIDEO_BORDERLESS);
    EXPECT_EQ(screen_width, 300);
    EXPECT_EQ(screen_height, 200);
    // sdl12-compat does not echo SDL_NOFRAME in the surface flags; the window manager hint shows it.
    // Motif hints: flags, functions, decorations (0: no frame), ... (sdl12-compat keeps the frame of an
    // existing window that grows to the desktop size, so the desktop mode above cannot show this.)
    std::vector<unsigned long> motif = probe::x_property32(x, game_window, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3u);
    EXPECT_EQ(motif[2], 0u);
}

TEST(App, ModeFourOrMoreSetsOnlyTheDrawingState) {
    video_set_mode(400, 240, VIDEO_WINDOW);
    text_draw(0, 0, 1, "x"); // gives the font a texture again
    ASSERT_NE(font_node->texture, 0u);
    video_set_mode(320, 200, 4);
    const SDL_Surface* screen = SDL_GetVideoSurface();
    EXPECT_EQ(screen->w, 400) << "no mode was set";
    EXPECT_EQ(screen_width, 320);
    EXPECT_EQ(screen_height, 200);
    EXPECT_EQ(font_node->texture, 0u);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 320);
    EXPECT_EQ(viewport[3], 200);
    EXPECT_EQ(video_mode_flags(4), 0u);
    EXPECT_EQ(video_mode_flags(255), 0u);
    EXPECT_EQ(video_mode_flags(VIDEO_WINDOW), 0x40000003u);
    EXPECT_EQ(video_mode_flags(VIDEO_RESIZABLE), 0x40000013u);
    EXPECT_EQ(video_mode_flags(VIDEO_DESKTOP), 0x40000023u);
    EXPECT_EQ(video_mode_flags(VIDEO_BORDERLESS), 0x40000023u);
    video_set_mode(400, 240, VIDEO_WINDOW);
}

// The real program without a usable display ends with a report instead of running windowless.
struct Outcome {
    int status;
    std::string err;
};

Outcome run_program(const std::string& env) {
    std::string command = env + " " VELMORA_BINARY " 2>&1 >/dev/null";
    Outcome out{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out.err += buffer;
    }
    int status = pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

TEST(App, NoDisplayEndsWithAClearError) {
    const char* envs[] = {"env -u DISPLAY", "env DISPLAY=:4097"};
    for (const char* env : envs) {
        Outcome out = run_program(std::string("timeout 20 ") + env);
        EXPECT_EQ(out.status, 255) << env;
        EXPECT_NE(out.err.find("no display"), std::string::npos) << env << ": " << out.err;
    }
}

} // namespace
