// Which kinds of BMP file the SDL 1.2 library beneath the game decodes, and how: the image loader
// hands SDL the bytes of a file whose header it accepts, whatever its compression or header kind, so
// SDL's answer is the game's. The compatibility layer over SDL2 and SDL 1.2.15 (Debian's classic
// library, and the library of the Windows build, made from the same source) answer differently;
// each runtime's answer is pinned here, so that a change of library that changes it shows.
#include "support/bmp_write.h"
#include "support/sdl_runtime.h"
#include "support/surface_pixel.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// 2 by 2 pixels, top row first: red, green; blue, white.
constexpr std::uint32_t COLOURS[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

enum class Outcome { EXACT, MISREAD, REFUSED };

const char* name_of(Outcome outcome) {
    switch (outcome) {
    case Outcome::EXACT:
        return "exact";
    case Outcome::MISREAD:
        return "misread";
    case Outcome::REFUSED:
        return "refused";
    }
    return "?";
}

// Loads the bytes as the image loader does and compares each pixel's colour with COLOURS.
Outcome decode(const std::vector<std::uint8_t>& bytes, std::string& detail) {
    SDL_RWops* stream = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    SDL_Surface* surface = SDL_LoadBMP_RW(stream, 1);
    if (surface == nullptr) {
        detail = SDL_GetError();
        return Outcome::REFUSED;
    }
    bool same = surface->w == 2 && surface->h == 2;
    SDL_LockSurface(surface);
    for (int y = 0; same && y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            Uint8 r = 0, g = 0, b = 0;
            SDL_GetRGB(surface_pixel::value_at(surface, x, y), surface->format, &r, &g, &b);
            const std::uint32_t seen = static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 | b;
            if (seen != COLOURS[y * 2 + x]) {
                detail = "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " + std::to_string(seen);
                same = false;
                break;
            }
        }
    }
    SDL_UnlockSurface(surface);
    SDL_FreeSurface(surface);
    return same ? Outcome::EXACT : Outcome::MISREAD;
}

bmp::Image true_colour(std::uint16_t bits, std::vector<std::uint32_t> masks = {}, std::uint32_t header = 40) {
    bmp::Image image;
    image.width = 2;
    image.height = 2;
    image.bits = bits;
    image.pixels.assign(std::begin(COLOURS), std::end(COLOURS));
    image.masks = std::move(masks);
    image.header_size = header;
    return image;
}

bmp::Image palette(std::uint32_t header, std::size_t entries = 5) {
    bmp::Image image;
    image.width = 2;
    image.height = 2;
    image.bits = 8;
    image.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    image.palette.resize(entries, 0x000000);
    image.pixels = {1, 2, 3, 4};
    image.header_size = header;
    return image;
}

// The 8-bit palette image run-length encoded: compression 1 (RLE8) or 2 (RLE4), rows bottom-up,
// each pixel a run of one, each row ended, the last with the end of the bitmap.
std::vector<std::uint8_t> run_length(bool four_bit) {
    bmp::Image image = palette(40);
    image.bits = four_bit ? 4 : 8;
    std::vector<std::uint8_t> bytes = bmp::encode(image);
    const std::uint32_t offset = 14 + 40 + 4 * 5;
    bytes.resize(offset);
    const auto pixel = [four_bit](std::uint8_t index) {
        return static_cast<std::uint8_t>(four_bit ? index << 4 : index);
    };
    const std::vector<std::uint8_t> coded = {1, pixel(3), 1, pixel(4), 0, 0, 1, pixel(1), 1, pixel(2), 0, 1};
    bytes.insert(bytes.end(), coded.begin(), coded.end());
    bytes[30] = four_bit ? 2 : 1;
    const auto size = static_cast<std::uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i) {
        bytes[static_cast<std::size_t>(2 + i)] = static_cast<std::uint8_t>(size >> (8 * i));
        bytes[static_cast<std::size_t>(34 + i)] = static_cast<std::uint8_t>(coded.size() >> (8 * i));
    }
    return bytes;
}

TEST(ImageKinds, EachRuntimeDecodesWhatItIsKnownToDecode) {
    const SDL_version* linked = SDL_Linked_Version();
    const bool layer = linked->patch >= 50; // the compatibility layer reports 1.2.50 and later
#ifdef _WIN32
    const bool sdl3 = false; // Windows runs SDL 1.2.15 itself
#else
    const bool sdl3 = sdl_runtime::expected_beneath() == "SDL3"; // checked at the program's start
#endif
    struct Case {
        const char* kind;
        std::vector<std::uint8_t> bytes;
        Outcome on_layer;
        Outcome on_1_2_15;
        // On the layer over SDL2's layer over SDL3, when it differs from the layer over SDL2.
        std::optional<Outcome> on_sdl3 = std::nullopt;
    };
    const Case cases[] = {
        {"8-bit palette, 40-byte header", bmp::encode(palette(40)), Outcome::EXACT, Outcome::EXACT},
        {"8-bit palette of 300 entries", bmp::encode(palette(40, 300)), Outcome::EXACT, Outcome::REFUSED},
        // SDL 1.2.15 reads the palette right after the first 40 bytes of any information header.
        {"8-bit palette, 108-byte header", bmp::encode(palette(108)), Outcome::EXACT, Outcome::MISREAD},
        {"8-bit palette, 124-byte header", bmp::encode(palette(124)), Outcome::EXACT, Outcome::MISREAD},
        {"24-bit, 108-byte header", bmp::encode(true_colour(24, {}, 108)), Outcome::EXACT, Outcome::EXACT},
        {"24-bit, 124-byte header", bmp::encode(true_colour(24, {}, 124)), Outcome::EXACT, Outcome::EXACT},
        {"RLE8", run_length(false), Outcome::EXACT, Outcome::REFUSED},
        // SDL3 decodes the runs of RLE4 wrongly: the first pixel comes out black.
        {"RLE4", run_length(true), Outcome::EXACT, Outcome::REFUSED, Outcome::MISREAD},
        {"16-bit bitfields 5-6-5", bmp::encode(true_colour(16, {0xF800, 0x07E0, 0x001F})), Outcome::EXACT,
         Outcome::EXACT},
        {"16-bit bitfields 5-5-5", bmp::encode(true_colour(16, {0x7C00, 0x03E0, 0x001F})), Outcome::EXACT,
         Outcome::EXACT},
        {"16-bit bitfields 4-4-4-4, 108-byte header",
         bmp::encode(true_colour(16, {0x0F00, 0x00F0, 0x000F, 0xF000}, 108)), Outcome::EXACT, Outcome::EXACT},
        {"32-bit bitfields, blue in the high byte", bmp::encode(true_colour(32, {0x000000FF, 0x0000FF00, 0x00FF0000})),
         Outcome::EXACT, Outcome::EXACT},
        {"32-bit bitfields RGBA, 124-byte header",
         bmp::encode(true_colour(32, {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}, 124)), Outcome::EXACT,
         Outcome::EXACT},
        // Masks of 10 bits: SDL2 has no pixel format for them ("Unknown pixel format"); SDL 1.2.15
        // loads the image and reads every pixel as black; SDL3 reads it right.
        {"32-bit bitfields of 10 bits a channel", bmp::encode(true_colour(32, {0x3FF00000, 0x000FFC00, 0x000003FF})),
         Outcome::REFUSED, Outcome::MISREAD, Outcome::EXACT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::string detail;
        const Outcome seen = decode(c.bytes, detail);
        const Outcome expected = !layer ? c.on_1_2_15 : sdl3 && c.on_sdl3 ? *c.on_sdl3 : c.on_layer;
        EXPECT_EQ(name_of(seen), std::string(name_of(expected)))
            << "SDL " << int{linked->major} << "." << int{linked->minor} << "." << int{linked->patch} << ": " << detail;
    }
}

} // namespace
