// Draws a demonstration form that holds every kind of item, a scrolling list of binding rows among
// them, in the game's window, and writes the frame as a PNG.
//
// Usage: demo_form [output.png]   (default docs/demo_form.png; needs a display, e.g. under
// scripts/with-xvfb.sh)
//
// The number has the focus, and the capture of "jump" is pending, so the frame is taken while the
// blink phase is on: the number's arrows and the row's "??" show.

#include "app/video.h"
#include "draw/blink.h"
#include "draw/font.h"
#include "forms/form.h"
#include "forms/form_draw.h"
#include "input/bindings.h"
#include "support/png_write.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <vector>

namespace {

FormItem demo_controls[] = {
    {.kind = ITEM_TEXT, .label = "Controls"},
    {.kind = ITEM_BINDING, .label = "Up", .data = {.action = "up"}},
    {.kind = ITEM_BINDING, .label = "Jump", .data = {.action = "jump"}},
    {.kind = ITEM_BINDING, .label = "Pause", .data = {.action = "pause"}},
    {.kind = ITEM_BINDING, .label = "Shoot up", .data = {.action = "shoot_up"}},
    {.kind = ITEM_BINDING, .label = "Map", .data = {.action = "map"}}, // below the window
    {.kind = ITEM_LINK, .label = "Back", .data = {.target = nullptr}}, // below the window
    {.kind = ITEM_END},
};

FormItem demo_form[] = {
    {.kind = ITEM_TITLE, .label = "Demo"},
    {.kind = ITEM_CAPTION, .label = "Every kind of item"},
    {.kind = ITEM_NUMBER, .label = "Age", .data = {.number = {.current = 42, .minimum = 1}}, .extra = {.maximum = 99}},
    {.kind = ITEM_TEXT_FIELD, .label = "Name: ", .data = {.default_text = "Velma"}, .max_length = 14},
    {.kind = ITEM_COLOR, .label = "Colour", .data = {.color = {.red = 230, .green = 60, .blue = 90}}},
    {.kind = ITEM_SPACER, .data = {.height = 0}},
    {.kind = ITEM_NONE},
    {.kind = ITEM_LIST, .data = {.items = demo_controls}, .extra = {.list = {.rows = 5, .scroll = 0}}},
    {.kind = ITEM_BUTTON, .label = "Done"},
    {.kind = ITEM_TEXT, .label = "A line of text"},
    {.kind = ITEM_END},
};

constexpr int WIDTH = 400;
constexpr int HEIGHT = 240;

// The frame as 0xRRGGBB words, top row first (GL reads bottom row first).
std::vector<std::uint32_t> read_frame() {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(WIDTH * HEIGHT * 3));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(WIDTH * HEIGHT));
    for (std::size_t y = 0; y < HEIGHT; ++y) {
        for (std::size_t x = 0; x < WIDTH; ++x) {
            const std::uint8_t* p = &rgb[((HEIGHT - 1 - y) * WIDTH + x) * 3];
            pixels[y * WIDTH + x] =
                static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
        }
    }
    return pixels;
}

} // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "docs/demo_form.png";
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "demo_form: SDL_Init failed: %s\n", SDL_GetError());
        return 1;
    }
    font_create();
    video_set_mode(WIDTH, HEIGHT, VIDEO_WINDOW);
    glClearColor(0, 0, 0.2f, 0);

    form_open(demo_form);
    capture_slot = binding_find("jump");

    // Take a frame drawn wholly inside one "on" half of the blink.
    std::vector<std::uint32_t> pixels;
    for (;;) {
        const Uint32 before = SDL_GetTicks();
        if (!blink_on(before)) {
            SDL_Delay(5);
            continue;
        }
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        form_draw();
        pixels = read_frame();
        SDL_GL_SwapBuffers();
        if (SDL_GetTicks() / 125 == before / 125) {
            break;
        }
    }

    const bool written = png::write_rgb(path, WIDTH, HEIGHT, pixels);
    SDL_Quit();
    if (!written) {
        std::fprintf(stderr, "demo_form: cannot write %s\n", path);
        return 1;
    }
    std::printf("demo_form: wrote %s\n", path);
    return 0;
}
