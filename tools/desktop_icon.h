// The program's icon outside the game (the Linux menu entry's icon theme, the Windows program's icon
// resource): a white-framed red heart on a tile of the game's dark blue, drawn as 16x16 pixel art.
// Every size shows the same crisp pixels as the game's 1-bit font: a whole multiple of 16 scales the
// art by whole pixels; a size between two multiples (Windows' 24) shows the art unscaled at its
// centre, on a transparent margin, rather than pixels of uneven widths.
//
// Header-only and free of the game's code, so that the build step that draws the icons (tools/app_icon)
// can be compiled for the machine that builds, whatever platform the game is built for.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr unsigned DESKTOP_ICON_ART_SIZE = 16;

// One character per pixel; see DESKTOP_ICON_INKS for what each stands for. '.' is transparent.
// clang-format off
inline constexpr std::string_view DESKTOP_ICON_ART[] = {
    ".bbbbbbbbbbbbbb.",
    "bbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbb",
    "bbbWWWbbbbWWWbbb",
    "bbWrrrWbbWrrrWbb",
    "bWrrprrWWrrrrrWb",
    "bWrpprrrrrrrrrWb",
    "bWrrrrrrrrrrrrWb",
    "bbWrrrrrrrrrrWbb",
    "bbbWrrrrrrrrWbbb",
    "bbbbWrrrrrrWbbbb",
    "bbbbbWrrrrWbbbbb",
    "bbbbbbWrrWbbbbbb",
    "bbbbbbbWWbbbbbbb",
    "bbbbbbbbbbbbbbbb",
    ".bbbbbbbbbbbbbb.",
};
// clang-format on

struct DesktopIconInk {
    char code;
    std::uint32_t argb;
};
inline constexpr std::array<DesktopIconInk, 5> DESKTOP_ICON_INKS = {{
    {'.', 0x00000000}, // transparent
    {'b', 0xFF000033}, // the game's clear colour
    {'W', 0xFFFFFFFF}, // the font's white
    {'r', 0xFFE02040}, // heart
    {'p', 0xFFFF90A0}, // highlight
}};

// The ARGB of an art character; 0 (transparent) for a character that is no ink.
constexpr std::uint32_t desktop_icon_ink(char code) {
    for (const DesktopIconInk& ink : DESKTOP_ICON_INKS) {
        if (ink.code == code) {
            return ink.argb;
        }
    }
    return 0;
}

constexpr bool desktop_icon_art_is_well_formed() {
    for (std::string_view line : DESKTOP_ICON_ART) {
        if (line.size() != DESKTOP_ICON_ART_SIZE) {
            return false;
        }
        for (char code : line) {
            bool known = false;
            for (const DesktopIconInk& ink : DESKTOP_ICON_INKS) {
                known = known || ink.code == code;
            }
            if (!known) {
                return false;
            }
        }
    }
    return true;
}
static_assert(std::size(DESKTOP_ICON_ART) == DESKTOP_ICON_ART_SIZE, "the icon is 16 pixel rows");
static_assert(desktop_icon_art_is_well_formed(), "every icon row is 16 characters of the inks");

// The ARGB pixel (x, y), top row first, of the icon drawn at size x size pixels (size >= 16).
constexpr std::uint32_t desktop_icon_pixel(unsigned size, unsigned x, unsigned y) {
    const unsigned scale = size / DESKTOP_ICON_ART_SIZE;
    const unsigned drawn = scale * DESKTOP_ICON_ART_SIZE;
    // A size that is no whole multiple keeps the art at its own size, centred.
    const unsigned art_scale = drawn == size ? scale : 1;
    const unsigned offset = drawn == size ? 0 : (size - DESKTOP_ICON_ART_SIZE) / 2;
    if (x < offset || y < offset || x - offset >= DESKTOP_ICON_ART_SIZE * art_scale ||
        y - offset >= DESKTOP_ICON_ART_SIZE * art_scale) {
        return 0;
    }
    return desktop_icon_ink(DESKTOP_ICON_ART[(y - offset) / art_scale][(x - offset) / art_scale]);
}
static_assert(desktop_icon_pixel(16, 0, 0) == 0 && desktop_icon_pixel(16, 1, 0) == 0xFF000033 &&
                  desktop_icon_pixel(32, 2, 0) == 0xFF000033 && desktop_icon_pixel(32, 1, 1) == 0 &&
                  desktop_icon_pixel(24, 3, 3) == 0 && desktop_icon_pixel(24, 5, 4) == 0xFF000033,
              "whole multiples scale the art; 24 centres it on a 4-pixel margin");
