#include "app/video.h"

#include "app/fatal.h"
#include "app/platform.h"
#include "draw/texture.h"

#include <algorithm>
#include <bit>

#ifndef GL_MAX_RENDERBUFFER_SIZE
#define GL_MAX_RENDERBUFFER_SIZE 0x84E8 // headers of GL 1.1 stop short of it; older drivers report an error
#endif

#include <SDL.h>
#include <SDL_opengl.h>

std::uint16_t desktop_width = 0;
std::uint16_t desktop_height = 0;
std::uint16_t screen_width = 0;
std::uint16_t screen_height = 0;

// The widest colour channel of the desktop's pixel format, in bits (0 while unknown).
static int desktop_channel_bits = 0;

void desktop_query() {
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    if (info != nullptr) {
        desktop_width = static_cast<std::uint16_t>(info->current_w);
        desktop_height = static_cast<std::uint16_t>(info->current_h);
        if (const SDL_PixelFormat* format = info->vfmt; format != nullptr) {
            desktop_channel_bits = std::max({std::popcount(format->Rmask), std::popcount(format->Gmask),
                                             std::popcount(format->Bmask)});
        }
    }
}

// The widest mode the SDL 1.2 library can set. The classic library (1.2.15 and older) keeps every
// surface's row pitch in 16 bits, OpenGL modes included, and refuses a mode whose 4-byte aligned rows
// would not fit ("A scanline is too wide"): at 4 bytes a pixel, the most SDL 1.2 has, no mode is
// wider than 16383. The compatibility layer on SDL2 reports 1.2.50 and later and holds any width for
// an OpenGL mode. Told apart by the version of the library loaded, not the one built against.
static bool classic_library() {
    const SDL_version* linked = SDL_Linked_Version();
    return linked->major == 1 && linked->minor == 2 && linked->patch < 50;
}

static std::uint16_t row_limit() {
    return classic_library() ? 0xFFFC / 4 : 0xFFFF;
}

// The classic library sets up its pixel formats for at most 8 bits a channel: on a display of
// 10 bits a channel (an X server at depth 30) it computes each channel's loss as 8 minus 10, wrapped
// to 254, and its OpenGL mode then crashes inside SDL_SetVideoMode (a segmentation fault, before any
// window). Such a mode is refused before it is asked for; the compatibility layer is not affected.
static void refuse_what_the_library_cannot_open(std::uint16_t width, std::uint16_t height) {
    if (classic_library() && desktop_channel_bits > 8) {
        const SDL_version* linked = SDL_Linked_Version();
        fatal_error("Cannot open a %ux%u OpenGL window: SDL %u.%u.%u cannot open one on a display of %d bits a "
                    "colour (an X server at depth 30); a display of depth 24 works",
                    static_cast<unsigned>(width), static_cast<unsigned>(height), static_cast<unsigned>(linked->major),
                    static_cast<unsigned>(linked->minor), static_cast<unsigned>(linked->patch), desktop_channel_bits);
    }
}

// The one limit of both sides of the next mode, which the window hold keeps the window within too:
// what the windowing system holds, what the SDL 1.2 library can set (row_limit), and once a GL
// context exists, what its driver can draw into (viewport, texture and renderbuffer sizes: the
// compatibility layer, with its GL scaling on, draws into a framebuffer object of the window's
// size). A size past these crashes inside SDL or the driver instead of failing, and a resize from
// outside may ask for any size.
static std::uint16_t mode_limit = 0; // 0: no GL context yet

static std::uint16_t limit_before_gl() {
    return std::min(platform_window_limit(), row_limit());
}

static void mode_limit_update() {
    GLint viewport[2] = {0, 0};
    GLint texture = 0;
    GLint renderbuffer = 0;
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    GLint limit = limit_before_gl();
    for (const GLint value : {viewport[0], viewport[1], texture, renderbuffer}) {
        if (value > 0) { // a driver without the query leaves it alone
            limit = std::min(limit, value);
        }
    }
    mode_limit = static_cast<std::uint16_t>(limit);
}

static std::uint16_t within_limit(std::uint16_t size) {
    return std::min(size, mode_limit != 0 ? mode_limit : limit_before_gl());
}

std::uint32_t video_mode_flags(std::uint8_t mode) {
    constexpr std::uint32_t base = SDL_DOUBLEBUF | SDL_OPENGL | SDL_HWSURFACE; // 0x40000003
    switch (mode) {
    case VIDEO_WINDOW:
        return base;
    case VIDEO_RESIZABLE:
        return base | SDL_RESIZABLE;
    case VIDEO_DESKTOP:
    case VIDEO_BORDERLESS:
        return base | SDL_NOFRAME;
    default:
        return 0;
    }
}

void video_set_mode(std::uint16_t width, std::uint16_t height, std::uint8_t mode) {
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    if (mode == VIDEO_DESKTOP) {
        width = desktop_width;
        height = desktop_height;
    }
    if (mode <= VIDEO_BORDERLESS) {
        width = within_limit(width);
        height = within_limit(height);
        refuse_what_the_library_cannot_open(width, height);
        // Drawing into a mode that does not exist would show nothing and report nothing.
        platform_window_before_mode();
        SDL_Surface* surface = SDL_SetVideoMode(width, height, 0, video_mode_flags(mode));
        if (surface == nullptr || (surface->flags & SDL_OPENGL) == 0) {
            fatal_error("Cannot open a %ux%u OpenGL window: %s", static_cast<unsigned>(width),
                        static_cast<unsigned>(height), SDL_GetError());
        }
        mode_limit_update();
        platform_window_watch(mode_limit);
    }

    glViewport(0, 0, width, height);
    textures_release_all();

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, height, 0, 1, -1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // Dark blue. Set with the rest of the state because a mode change may come with a new GL
    // context (SDL on Windows makes one for every mode), which starts with the clear colour black.
    glClearColor(0.0f, 0.0f, 0.2f, 0.0f);

    screen_width = width;
    screen_height = height;
}

WindowSizeSeen video_resize_follow(std::uint16_t width, std::uint16_t height, const WindowSizeSeen* seen,
                                   std::size_t count, std::uint32_t pass) {
    const WindowSizeSeen asked{width, height, pass};
    if (count == 0) {
        return asked;
    }
    const WindowSizeSeen& now = seen[count - 1];
    if (now.width == width && now.height == height) {
        return asked;
    }
    // Every earlier entry of the asked size is one the window has left since; only a recent one counts.
    for (std::size_t i = count - 1; i-- > 0;) {
        if (pass - seen[i].pass > 1) {
            break; // older entries are older still
        }
        if (seen[i].width == width && seen[i].height == height) {
            return now;
        }
    }
    return asked;
}

void video_resize_size(std::uint16_t& width, std::uint16_t& height) {
    const WindowSizeSeen* seen = nullptr;
    std::uint32_t pass = 0;
    const std::size_t count = platform_window_sizes(seen, pass);
    const WindowSizeSeen follow = video_resize_follow(width, height, seen, count, pass);
    width = follow.width;
    height = follow.height;
}
