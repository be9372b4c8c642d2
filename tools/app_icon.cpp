// Renders the desktop icon of the program (the menu entry's icon; the running game sets none) into
// DIR/<size>x<size>/apps/NAME.png for every size of the icon theme: a white-framed red heart on a
// tile of the game's dark blue, drawn at 16 pixels and scaled by whole pixels above that, so that
// every size shows the same crisp pixels as the game's 1-bit font.
//
// Usage: app_icon DIR NAME
#include "support/png_write.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr unsigned ART_SIZE = 16;

// One character per pixel; see PALETTE for what each stands for. '.' is transparent.
// clang-format off
constexpr std::string_view ICON_ART[] = {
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

struct Ink {
    char code;
    std::uint32_t argb;
};
constexpr std::array<Ink, 5> PALETTE = {{
    {'.', 0x00000000}, // transparent
    {'b', 0xFF000033}, // the game's clear colour
    {'W', 0xFFFFFFFF}, // the font's white
    {'r', 0xFFE02040}, // heart
    {'p', 0xFFFF90A0}, // highlight
}};

constexpr bool is_ink(char code) {
    for (const Ink& ink : PALETTE) {
        if (ink.code == code) {
            return true;
        }
    }
    return false;
}

constexpr bool icon_art_is_well_formed() {
    for (std::string_view line : ICON_ART) {
        if (line.size() != ART_SIZE) {
            return false;
        }
        for (char code : line) {
            if (!is_ink(code)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(std::size(ICON_ART) == ART_SIZE, "the icon is 16 pixel rows");
static_assert(icon_art_is_well_formed(), "every icon row is 16 characters of the palette");

std::uint32_t colour_of(char code) {
    for (const Ink& ink : PALETTE) {
        if (ink.code == code) {
            return ink.argb;
        }
    }
    return 0;
}

constexpr std::array<unsigned, 6> SIZES = {16, 32, 48, 64, 128, 256};
constexpr bool sizes_are_whole_scales() {
    for (unsigned size : SIZES) {
        if (size % ART_SIZE != 0) {
            return false;
        }
    }
    return SIZES[0] == ART_SIZE;
}
static_assert(sizes_are_whole_scales(), "every size is the art scaled by a whole number, the first unscaled");

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: app_icon DIR NAME\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string name = argv[2];
    for (unsigned size : SIZES) {
        const unsigned scale = size / ART_SIZE;
        std::vector<std::uint32_t> pixels(std::size_t{size} * size);
        for (unsigned y = 0; y < size; ++y) {
            for (unsigned x = 0; x < size; ++x) {
                pixels[std::size_t{y} * size + x] = colour_of(ICON_ART[y / scale][x / scale]);
            }
        }
        const std::string apps_dir = dir + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
        const std::string path = apps_dir + "/" + name + ".png";
        std::error_code ignored; // a directory that cannot be made shows as a file that cannot be written
        std::filesystem::create_directories(apps_dir, ignored);
        if (!png::write_rgba(path, size, size, pixels)) {
            std::fprintf(stderr, "app_icon: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
