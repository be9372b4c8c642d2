// Writes a screenshot of each setup page to DIR/page-N-NAME.png (DIR is the first argument, "docs"
// by default): the game's window and drawing state, each page opened in turn and drawn once the way
// the main loop draws a frame, read back before the swap. Each page is drawn while the blink phase
// is on, so that the focused entry shows its cursor or arrows, and its corner shows the frame rate
// that the page was drawn at for a second before (the rate of the machine and driver that made the
// picture; a real game shows "0.00" in its first second). Needs a display (scripts/with-xvfb.sh).
#include "app/app.h"
#include "app/video.h"
#include "draw/blink.h"
#include "draw/font.h"
#include "forms/form.h"
#include "forms/form_draw.h"
#include "wizard/wizard.h"
#include "support/png_write.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Shot {
    FormItem* page;
    const char* file;
};

const Shot SHOTS[] = {
    {wizard_intro_page, "page-1-intro.png"},         {wizard_name_page, "page-2-name.png"},
    {wizard_character_page, "page-3-character.png"}, {wizard_birthday_page, "page-4-birthday.png"},
    {wizard_color_page, "page-5-color.png"},
};

// The open form and the frame-rate text over it, as a loop pass draws them (no swap).
void draw_pass(double figure) {
    SDL_PumpEvents();
    glClear(GL_COLOR_BUFFER_BIT);
    glLoadIdentity();
    form_draw();
    const std::int32_t w = text_width("%.2f", figure);
    text_draw(static_cast<std::uint16_t>(screen_width - 1u - static_cast<std::uint32_t>(w)),
              static_cast<std::uint16_t>(screen_height - 8u), 1, "%.2f", figure);
}

// Draws and swaps passes of the open page for one measuring interval of the frame-rate figure and
// returns the figure it ends with: the rate this machine draws the page at, as the corner would
// show it after the first second.
float measured_figure() {
    FrameRate rate{.frames = 0, .tick_base = SDL_GetTicks(), .figure = 0.0f};
    for (;;) {
        draw_pass(0.0);
        SDL_GL_SwapBuffers();
        if (frame_rate_count(rate, SDL_GetTicks())) {
            return rate.figure;
        }
    }
}

// One frame as the loop draws it with the given figure, read back as 0xRRGGBB words, top row first.
std::vector<std::uint32_t> draw_frame(float figure) {
    while (!blink_on(SDL_GetTicks())) {
        SDL_Delay(5);
    }
    draw_pass(figure);

    const unsigned width = screen_width, height = screen_height;
    std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    SDL_GL_SwapBuffers();

    std::vector<std::uint32_t> pixels(std::size_t{width} * height);
    for (unsigned y = 0; y < height; ++y) {
        const std::uint8_t* row = &rgb[std::size_t{height - 1 - y} * width * 3]; // GL rows start at the bottom
        for (unsigned x = 0; x < width; ++x) {
            pixels[std::size_t{y} * width + x] =
                std::uint32_t{row[3 * x]} << 16 | std::uint32_t{row[3 * x + 1]} << 8 | row[3 * x + 2];
        }
    }
    return pixels;
}

} // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "docs";
    mkdir(dir.c_str(), 0755);

    // The game's frame goes straight into the window, unscaled by the compatibility layer (see
    // app_start), so that the figure is the rate the game draws at.
    setenv("SDL12COMPAT_OPENGL_SCALING", "0", 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "wizard_pages: cannot start SDL: %s\n", SDL_GetError());
        return 1;
    }
    font_create();
    SDL_WM_SetCaption("Velmora", nullptr);
    wizard_start();
    SDL_ShowCursor(SDL_DISABLE);
    video_set_mode(400, 240, VIDEO_WINDOW);
    glClearColor(0.0f, 0.0f, 0.2f, 0.0f);

    int status = 0;
    for (const Shot& shot : SHOTS) {
        form_open(shot.page);
        const std::string path = dir + "/" + shot.file;
        if (!png::write_rgb(path, screen_width, screen_height, draw_frame(measured_figure()))) {
            std::fprintf(stderr, "wizard_pages: cannot write %s\n", path.c_str());
            status = 1;
        } else {
            std::printf("%s\n", path.c_str());
        }
    }
    SDL_Quit();
    return status;
}
