#include "app/app.h"

#include "app/icon.h"
#include "app/video.h"
#include "draw/font.h"
#include "forms/form_draw.h"
#include "input/bindings.h"
#include "input/pads.h"
#include "input/poll.h"
#include "wizard/wizard.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>
#include <cstring>

NativeWindow main_window = 0;
std::uint16_t desktop_width = 0;
std::uint16_t desktop_height = 0;
FrameRate app_frame_rate;

void desktop_query() {
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    if (info != nullptr) {
        desktop_width = static_cast<std::uint16_t>(info->current_w);
        desktop_height = static_cast<std::uint16_t>(info->current_h);
    }
}

// SDL falls back to drivers that show nothing when no display can be reached; a game that runs
// without a window would look like success.
static bool driver_shows_window(const char* driver) {
    return std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

void app_start() {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) != 0) {
        fatal_error("Cannot start SDL: %s", SDL_GetError());
    }
    char driver[64] = "";
    if (SDL_VideoDriverName(driver, sizeof driver) == nullptr || !driver_shows_window(driver)) {
        fatal_error("Cannot open the game window: no display (SDL video driver \"%s\")", driver);
    }

    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) > 0) {
        main_window = info.info.x11.window;
    }

    desktop_query();
    // putenv keeps the text itself, so it must outlive the process's use of the environment.
    static char centred[] = "SDL_VIDEO_CENTERED=1";
    SDL_putenv(centred);
    font_create();
    pads_detect();
    SDL_WM_SetCaption("Velmora", nullptr);
    wizard_start();
    SDL_ShowCursor(SDL_DISABLE);
    video_set_mode(400, 240, VIDEO_WINDOW);
    glClearColor(0.0f, 0.0f, 0.2f, 0.0f);
    app_frame_rate = FrameRate{};
}

bool app_pass() {
    if (input_poll()) {
        return false;
    }
    icon_animate();
    glClear(GL_COLOR_BUFFER_BIT);
    glLoadIdentity();
    form_draw();

    // Measured and drawn as "%.2f" of the figure; the text is remade only when the figure changes.
    const char* figure = frame_rate_text(app_frame_rate.figure);
    const std::int32_t w = text_width("%s", figure);
    const auto x = static_cast<std::uint16_t>(screen_width - 1u - static_cast<std::uint32_t>(w));
    const auto y = static_cast<std::uint16_t>(screen_height - 8u);
    text_draw(x, y, 1, "%s", figure);

    SDL_GL_SwapBuffers();
    if (frame_rate_count(app_frame_rate, SDL_GetTicks())) {
        app_frame_rate.tick_base = SDL_GetTicks();
    }
    actions_prev = actions_down;
    return true;
}

void app_shutdown() {
    SDL_Quit();
}
