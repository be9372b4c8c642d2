// The game data directory and the bitmap image loader.
//
// A base directory B holds its images in one of two layouts, recognised by the marker "TextBox":
//   plain: B/data/TextBox.pbm or B/data/TextBox.bmp   -> prefix "B/data/",      images prefix N.E
//   ogph:  B/data/base/ogph/TextBox.bmp               -> prefix "B/data/base/", images prefix ogph/N.E
// Paths are joined exactly as written: nothing is added to or removed from B, and no length is
// fixed anywhere. Every image is BMP data, whatever its extension.
#pragma once
#include <SDL.h>
#include <cstddef>
#include <cstdint>

// The located prefix ("B/data/" or "B/data/base/"), heap text, null until the first locate.
extern char* asset_base;
// True when images lie in the "ogph" folder below asset_base.
extern bool asset_ogph;

// Probes B/data/TextBox.pbm, B/data/TextBox.bmp, B/data/base/ogph/TextBox.bmp in turn. On success a
// different prefix replaces asset_base and rebuilds the window icon; the same prefix changes
// nothing. On failure nothing changes and false is returned.
bool assets_locate(const char* base);

// Loads "name.bmp", else "name.pbm" (both BMP data) from the located directory. Never returns
// without an image: failure ends the program through fatal_error. The caller owns the surface.
SDL_Surface* image_load(const char* name);

// ---- Decisions, kept apart from the file system and SDL so that they can be checked directly.

// One marker probe: the path format (base as its one argument), how many characters of the path
// after the base belong to the prefix, and the layout it stands for.
struct AssetProbe {
    const char* format;
    std::size_t prefix_tail;
    bool ogph;
};
inline constexpr AssetProbe ASSET_PROBES[] = {
    {.format = "%s/data/TextBox.pbm", .prefix_tail = 6, .ogph = false},
    {.format = "%s/data/TextBox.bmp", .prefix_tail = 6, .ogph = false},
    {.format = "%s/data/base/ogph/TextBox.bmp", .prefix_tail = 11, .ogph = true},
};

// Extensions tried by image_load, in order, ended by a null entry.
inline constexpr const char* IMAGE_EXTENSIONS[] = {"bmp", "pbm", nullptr};

// printf-style formatting into a heap text of exactly the size it needs; the caller frees it.
// Running out of memory ends the program through fatal_error.
char* asset_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The path of image `name` with extension `ext` below `prefix` in the given layout.
char* asset_image_path(const char* prefix, bool ogph, const char* name, const char* ext);

// Size limits of an image the program can use. Every image ends up doubled on each side (the window
// icon is cut from the doubled character sheet), and the doubled surface must be one SDL can make:
// SDL 1.2 surfaces keep their row pitch in 16 bits, so no surface is wider than 16383 pixels (four
// bytes a pixel) nor taller than 65535. Halved, that leaves 8191 by 32767 pixels.
inline constexpr std::int64_t SURFACE_WIDTH_MAX = 0xFFFF / 4;
inline constexpr std::int64_t SURFACE_HEIGHT_MAX = 0xFFFF;
inline constexpr std::int64_t IMAGE_WIDTH_MAX = SURFACE_WIDTH_MAX / 2;
inline constexpr std::int64_t IMAGE_HEIGHT_MAX = SURFACE_HEIGHT_MAX / 2;
static_assert(2 * IMAGE_WIDTH_MAX * 4 <= 0xFFFF, "a doubled row of four-byte pixels fits a 16-bit pitch");
static_assert(2 * IMAGE_HEIGHT_MAX <= 0xFFFF, "a doubled height fits a 16-bit size");

// True when an image of width by height pixels can be doubled into a surface SDL can make.
constexpr bool image_size_usable(std::int64_t width, std::int64_t height) {
    return width >= 0 && height >= 0 && width <= IMAGE_WIDTH_MAX && height <= IMAGE_HEIGHT_MAX;
}

// Leading bytes of a BMP file that bmp_header_usable looks at: the 14-byte file header and the
// start of the information header (size, width, height).
inline constexpr std::size_t BMP_HEADER_PROBE = 26;

// Reads the declared size from the first `count` bytes of a file, before any loader allocates for
// it. True only for BMP data ("BM") with a header this check understands (the 12-byte core header
// with 16-bit sizes, or an information header of 40 bytes or more with 32-bit signed sizes, a
// negative height meaning top-down) that declares a usable size. Anything else, truncated data
// included, is refused: such a file yields no image.
bool bmp_header_usable(const std::uint8_t* bytes, std::size_t count);
