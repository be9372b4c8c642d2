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

// The memory one image load may take at its peak, the window icon built from it included: 128 MiB.
// A 2048x2048 character sheet at 32 bits costs 96 MiB (image_load_cost) and loads; a file whose load
// would cost more is no image, whatever it holds, and is refused before anything is allocated for
// it. The whole file counts too, as it is read into memory before it is decoded.
inline constexpr std::uint64_t IMAGE_MEMORY_BUDGET = std::uint64_t{128} << 20;

// Bytes a row of `width` pixels of `bytes_per_pixel` bytes takes in a surface (rows of SDL
// surfaces start on 4-byte boundaries).
constexpr std::uint64_t surface_pitch(std::uint64_t width, std::uint64_t bytes_per_pixel) {
    return (width * bytes_per_pixel + 3) / 4 * 4;
}

// Bytes per pixel of the surface SDL decodes from `bits` bits a pixel (palette images of fewer than
// 8 bits are widened to 8), or 0 for a depth no BMP decoder takes.
constexpr std::uint64_t decoded_bytes_per_pixel(std::uint32_t bits) {
    return bits == 0 || bits > 32 ? 0 : (bits + 7) / 8;
}

// The peak memory of loading a file of `file_bytes` bytes that declares width x height pixels at
// `bits` bits a pixel, and of building the window icon from it; UINT64_MAX for a depth no decoder
// takes. The two stages never overlap: the file is released once it is decoded.
//   decoding: the file and up to four times the sheet (measured: file and decoding together take at
//             most 3.5 times the sheet, for palette images, and 2.4 times at 32 bits);
//   the icon: the sheet, its copy and the doubled sheet, all held at once.
// Measured: sheets at the budget peak within 1.5 MiB above it, SDL's own memory included; a
// 2048x2048 sheet at 32 bits peaks at 97 MiB.
constexpr std::uint64_t image_load_cost(std::uint64_t width, std::uint64_t height, std::uint32_t bits,
                                        std::uint64_t file_bytes) {
    const std::uint64_t bytes_per_pixel = decoded_bytes_per_pixel(bits);
    if (bytes_per_pixel == 0 || width > IMAGE_WIDTH_MAX || height > IMAGE_HEIGHT_MAX) {
        return UINT64_MAX;
    }
    const std::uint64_t sheet = surface_pitch(width, bytes_per_pixel) * height;
    const std::uint64_t doubled = surface_pitch(2 * width, bytes_per_pixel) * 2 * height;
    const std::uint64_t decoding = file_bytes + 4 * sheet;
    const std::uint64_t icon = 2 * sheet + doubled;
    return decoding > icon ? decoding : icon;
}
static_assert(image_load_cost(2048, 2048, 32, 2048 * 2048 * 4 + 54) == std::uint64_t{96} << 20 &&
                  image_load_cost(2048, 2048, 32, 2048 * 2048 * 4 + 54) <= IMAGE_MEMORY_BUDGET,
              "a 2048x2048 character sheet at 32 bits fits the budget");

// The declared size of BMP data, read from the file's first bytes.
struct BmpHeader {
    std::int64_t width;
    std::int64_t height; // rows, whichever order they are stored in
    std::uint32_t bits;  // bits a pixel
};

// Reads the header of `count` bytes of BMP data ("BM") with a header this check understands: the
// 12-byte core header with 16-bit sizes, or an information header of 40 bytes or more with 32-bit
// signed sizes, a negative height meaning top-down. False for anything else, data cut short
// included.
bool bmp_header_read(const std::uint8_t* bytes, std::size_t count, BmpHeader& header);

// True when the `count` bytes, the whole file, are BMP data that declares a usable size and whose
// load fits IMAGE_MEMORY_BUDGET (image_load_cost). image_load decodes exactly these bytes, and only
// when this holds: anything else yields no image.
bool bmp_header_usable(const std::uint8_t* bytes, std::size_t count);
