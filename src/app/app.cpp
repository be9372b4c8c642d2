#include "app/app.h"

#include "app/fatal.h"
#include "app/icon.h"
#include "app/platform.h"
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

FrameRate app_frame_rate;

void app_start() {
    platform_start();
    platform_check_display();
    platform_init_begin();
    const int init = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK);
    platform_init_end();
    if (init != 0) {
        platform_explain_init_failure();
        fatal_error("Cannot start SDL: %s", SDL_GetError());
    }
    platform_check_video();

    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) > 0) {
        main_window = platform_window(info);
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
    platform_name_window();
    video_set_mode(400, 240, VIDEO_WINDOW); // also sets the clear colour
    app_frame_rate = FrameRate{};
}

bool app_pass() {
    platform_pass_begin(); // a quit signal since the last pass: a quit event for this poll
    if (input_poll()) {
        platform_check_quit();
        return false;
    }
    icon_animate();
    platform_window_hold(); // before the frame's first drawing call, where the driver takes the window's size
    glClear(GL_COLOR_BUFFER_BIT);
    glLoadIdentity();
    form_draw();

    // Measured and drawn as "%.2f" of the figure; the text is remade only when the figure changes.
    const char* figure = frame_rate_text(app_frame_rate.figure);
    const std::int32_t w = text_width("%s", figure);
    const auto x = static_cast<std::uint16_t>(screen_width - 1u - static_cast<std::uint32_t>(w));
    const auto y = static_cast<std::uint16_t>(screen_height - 8u);
    text_draw(x, y, 1, "%s", figure);

    platform_window_hold_before_present(); // where a runtime that scales the frame takes the window's size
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
