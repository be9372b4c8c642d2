#include "app/icon.h"

#include "app/fatal.h"
#include "app/assets.h"

#include <cstdio>
#include <cstring>

SDL_Surface* icon_frames[3] = {nullptr, nullptr, nullptr};
SDL_Surface* icon_shown = nullptr;

static_assert(icon_frame_for_ticks(0) == 0 && icon_frame_for_ticks(250) == 1 && icon_frame_for_ticks(500) == 0 &&
                  icon_frame_for_ticks(750) == 2 && icon_frame_for_ticks(1000) == 0,
              "frames 0, 1, 0, 2 in turn, each for a quarter of a second");

void icon_double_pixels(const std::uint8_t* source, std::size_t source_pitch, std::size_t width, std::size_t height,
                        std::size_t bytes_per_pixel, std::uint8_t* target, std::size_t target_pitch) {
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* source_row = source + y * source_pitch;
        for (std::size_t r = 0; r < 2; ++r) {
            std::uint8_t* target_row = target + (2 * y + r) * target_pitch;
            for (std::size_t x = 0; x < width; ++x) {
                for (std::size_t c = 0; c < 2; ++c) {
                    for (std::size_t b = 0; b < bytes_per_pixel; ++b) {
                        target_row[(2 * x + c) * bytes_per_pixel + b] = source_row[x * bytes_per_pixel + b];
                    }
                }
            }
        }
    }
}

void icon_keep_colour_bits(std::uint8_t* pixels, std::size_t pitch, std::size_t width, std::size_t height,
                           std::uint32_t colour_bits) {
    for (std::size_t y = 0; y < height; ++y) {
        std::uint8_t* row = pixels + y * pitch;
        for (std::size_t x = 0; x < width; ++x) {
            std::uint32_t value;
            std::memcpy(&value, row + 4 * x, sizeof value);
            value &= colour_bits;
            std::memcpy(row + 4 * x, &value, sizeof value);
        }
    }
}

// The surfaces a load holds until it is done: the sheet, its copy and the doubled sheet.
static SDL_Surface* held[3] = {nullptr, nullptr, nullptr};

// The icon code examines the surfaces it makes: with a large sheet memory can run out, and a null
// surface here would be dereferenced a few lines further on. The surfaces held so far are released
// before the program ends, so that nothing is left behind unowned.
static SDL_Surface* made(SDL_Surface* surface, const char* what) {
    if (surface == nullptr) {
        char reason[256];
        std::snprintf(reason, sizeof reason, "%s", SDL_GetError());
        for (SDL_Surface*& surface_held : held) {
            SDL_FreeSurface(surface_held);
            surface_held = nullptr;
        }
        fatal_error("Cannot build the window icon: no %s (%s)", what, reason);
    }
    return surface;
}

void icon_frames_load() {
    // image_load only returns sheets whose doubled size SDL can make (image_size_usable) and whose
    // copy and doubled surface fit the memory budget (image_load_cost), so the doubled sizes below
    // fit an int and a 16-bit pitch.
    SDL_Surface* sheet = image_load("MyChar");
    held[0] = sheet;

    // The window must not keep a frame that is about to be released.
    SDL_WM_SetIcon(nullptr, nullptr);
    for (SDL_Surface*& frame : icon_frames) {
        if (frame != nullptr) {
            SDL_FreeSurface(frame);
            frame = nullptr;
        }
    }

    SDL_PixelFormat* format = sheet->format;
    SDL_SetColorKey(sheet, SDL_SRCCOLORKEY, SDL_MapRGB(format, 0, 0, 0));
    SDL_Surface* copy = made(SDL_ConvertSurface(sheet, format, 0), "copy of the character sheet");
    held[1] = copy;

    SDL_Surface* doubled = made(SDL_CreateRGBSurface(SDL_SWSURFACE, 2 * sheet->w, 2 * sheet->h, format->BitsPerPixel,
                                                     format->Rmask, format->Gmask, format->Bmask, format->Amask),
                                "doubled character sheet");
    held[2] = doubled;
    if (format->palette != nullptr) {
        SDL_SetColors(doubled, format->palette->colors, 0, format->palette->ncolors);
    }
    if ((sheet->flags & SDL_SRCCOLORKEY) != 0) {
        SDL_SetColorKey(doubled, SDL_SRCCOLORKEY | SDL_RLEACCEL, format->colorkey);
    }

    SDL_LockSurface(copy);
    SDL_LockSurface(doubled);
    icon_double_pixels(static_cast<const std::uint8_t*>(copy->pixels), copy->pitch, static_cast<std::size_t>(copy->w),
                       static_cast<std::size_t>(copy->h), copy->format->BytesPerPixel,
                       static_cast<std::uint8_t*>(doubled->pixels), doubled->pitch);
    SDL_UnlockSurface(doubled);
    SDL_UnlockSurface(copy);
    SDL_FreeSurface(copy);
    held[1] = nullptr;

    // New surfaces are all zero: wholly transparent until the blits below.
    for (SDL_Surface*& frame : icon_frames) {
        frame = made(SDL_CreateRGBSurface(SDL_SWSURFACE, 32, 32, 32, 0, 0, 0, 0), "icon frame");
        SDL_SetColorKey(frame, SDL_SRCCOLORKEY, 0);
    }
    // Doubled's colour key keeps black out; the blit is clipped to doubled, so a small sheet leaves
    // the missing parts of the frames transparent.
    SDL_Rect cell = {.x = 0, .y = 32, .w = 32, .h = 32};
    for (SDL_Surface* frame : icon_frames) {
        SDL_UpperBlit(doubled, &cell, frame, nullptr);
        cell.x = static_cast<Sint16>(cell.x + 32);
        const SDL_PixelFormat* frame_format = frame->format;
        SDL_LockSurface(frame);
        icon_keep_colour_bits(static_cast<std::uint8_t*>(frame->pixels), frame->pitch, 32, 32,
                              frame_format->Rmask | frame_format->Gmask | frame_format->Bmask | frame_format->Amask);
        SDL_UnlockSurface(frame);
    }

    SDL_FreeSurface(doubled);
    SDL_FreeSurface(sheet);
    held[0] = held[2] = nullptr;
    icon_shown = nullptr;
    SDL_WM_SetIcon(icon_frames[0], nullptr);
}

void icon_animate() {
    if (icon_frames[0] == nullptr || icon_frames[1] == nullptr || icon_frames[2] == nullptr) {
        return;
    }
    SDL_Surface* chosen = icon_frames[icon_frame_for_ticks(SDL_GetTicks())];
    if (chosen != icon_shown) {
        icon_shown = chosen;
        SDL_WM_SetIcon(chosen, nullptr);
    }
}
