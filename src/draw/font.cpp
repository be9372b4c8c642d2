#include "draw/font.h"

#include "app/fatal.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

TextureNode* font_node = nullptr;

namespace {

// The sheet as it looks: '#' is a glyph pixel, '.' background. Glyph row k is pixel rows 7k..7k+6;
// the comment above each glyph row puts every character over its glyph's first column. Some glyphs
// share columns and are drawn together so that each reads right: ' is the first column of ",
// l and | are column 5 (inside #), . is the first column of /, [ and ] are the halves of 0, 7 and
// 8 share column 60, : is the first column of =, M and N share column 4, ( and ) are the halves
// of O, R and S share column 25, > and < are the halves of X, ` is the right of ^, i is the right
// column of j, and { } ~ share columns 40 and 42. C is the circled C, v the heart.
// clang-format off
constexpr std::string_view FONT_ART[] = {
  // !"  #l   $  %    &   *    +  ,-  /    0] 1 2  3  4  5  6  7 8
    "##.#.#.#..#.##..#.#..................####.########.############.",
    "##.###########.#.#.#...#............#.#.###..#..##.##..#....#.#.",
    "#....#.#.#....#...#..#.#.#.#.......#..#.#.#..#.###.#######..###.",
    "#....#.#.###..#..##.#.###.###.###..#..#.#.####..####..##.#..#.#.",
    "....#####..#.#.###.#.#.#.#.#......#...#.#.##....#..#..##.#..#.#.",
    "#....#.#.####..##.#.#..#.....#...#....###.#######..#######..###.",
    "..........#..................#..................................",
  // 9  ;=  ?   @     A   B   C   D   E   F   G   H   I  J   K   L
    "###.....##..####..##.###..######.########.####..####...##..##...",
    "#.#....#..##....##..##..##...#..##...#...#...#..#.#....##.#.#...",
    "#.#####...##.##.##..####.#...#..####.###.#...####.#....###..#...",
    "###......#.#.#.#######..##...#..##...#...#.###..#.#....##.#.#...",
    "..#####....#.....#..##..##...#..##...#...#..##..#.#.#..##..##...",
    "####.....#..####.#..####..######.#####....####..####.##.#..####.",
    "................................................................",
  // M   N    O ) P   Q    R  S   T  U   V    W    X <  Y    Z
    "#...#...#.##.###..###.###.#######..##...##...##...##...######...",
    "##.###..##..##..##...##..#....#.#..##...##...#.#.#.#...#...#....",
    "#.#.#.#.##..##..##...##..#....#.#..##...##...#..#...#.#...#.....",
    "#...#..###..####.#...####.##..#.#..#.#.#.#.#.#..#....#...#......",
    "#...#...##..##...#..#.#.#...#.#.#..#.#.#.#.#.#.#.#...#..#.......",
    "#...#...#.##.#....##.##..###..#..##...#...#.#.#...#..#..#####...",
    "................................................................",
  // \    ^` _  a   b   c  d   e   f  g   h   j ik  m    n   o   p
    "#.....#........#.........#.....##....#.....##...................",
    ".#...#.#.......#.........#....#......#......#...................",
    "..#.........######..##.###.##.###.######...##.#####.###..##.###.",
    "..#........#..##..##..#..######..#..##..#..###.#.#.##..##..##..#",
    "...#.......#..##..##..#..##...#...####..#..##.##.#.##..##..####.",
    "....#.......######..##.###.####.....##..#..##.##.#.##..#.##.#...",
    "........###.......................##.....##.................#...",
  // q   r  s  t  u   v    w    x  y   z   { } ~    C      v
    "........................................#.......#####..##.##....",
    "...........#...........................#.#.....#.....########...",
    ".####.#.######..##...##...##.##..#####.#.#.#...#.###.########...",
    "#..###.##..#.#..##...##.#.#.#.#..#..#.#...#.#.##.#...#.#####....",
    ".####....#.#.#..#.#.#.#.#.#.#..###.#...#.#...#.#.###.#..###.....",
    "...##..##...#.###..#...#.#.#.#...#####.#.#.....#.....#...#......",
    "...#...........................##.......#.......#####...........",
};
// clang-format on

constexpr int SHEET_WIDTH = 64;
constexpr int SHEET_ROWS = 35;
constexpr int GLYPH_HEIGHT = 7;

constexpr bool font_art_is_well_formed() {
    for (std::string_view line : FONT_ART) {
        if (line.size() != SHEET_WIDTH) {
            return false;
        }
        for (char pixel : line) {
            if (pixel != '#' && pixel != '.') {
                return false;
            }
        }
    }
    return true;
}
static_assert(std::size(FONT_ART) == SHEET_ROWS, "the font sheet has 35 pixel rows");
static_assert(font_art_is_well_formed(), "every sheet row is 64 characters of '#' and '.'");

constexpr std::array<std::uint8_t, 280> pack_font_art() {
    std::array<std::uint8_t, 280> bytes{};
    for (int r = 0; r < SHEET_ROWS; ++r) {
        for (int c = 0; c < SHEET_WIDTH; ++c) {
            if (FONT_ART[r][static_cast<std::size_t>(c)] == '#') {
                const int bit = SHEET_WIDTH * r + c;
                bytes[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(1u << (bit % 8));
            }
        }
    }
    return bytes;
}

} // namespace

constexpr std::array<std::uint8_t, 280> FONT_BITMAP = pack_font_art();
static_assert(FONT_BITMAP.size() * 8 == SHEET_WIDTH * SHEET_ROWS);

constexpr std::array<FontGlyph, 97> FONT_GLYPHS = {{
    {.character = 0x21, .x = 0, .row = 0, .width = 1},  // !
    {.character = 0x22, .x = 1, .row = 0, .width = 3},  // double quote
    {.character = 0x23, .x = 4, .row = 0, .width = 5},  // #
    {.character = 0x24, .x = 9, .row = 0, .width = 3},  // $
    {.character = 0x25, .x = 12, .row = 0, .width = 5}, // %
    {.character = 0x26, .x = 17, .row = 0, .width = 4}, // &
    {.character = 0x27, .x = 1, .row = 0, .width = 1},  // apostrophe
    {.character = 0x28, .x = 9, .row = 2, .width = 2},  // (
    {.character = 0x29, .x = 11, .row = 2, .width = 2}, // )
    {.character = 0x2A, .x = 21, .row = 0, .width = 5}, // *
    {.character = 0x2B, .x = 26, .row = 0, .width = 3}, // +
    {.character = 0x2C, .x = 29, .row = 0, .width = 1}, // comma
    {.character = 0x2D, .x = 30, .row = 0, .width = 3}, // -
    {.character = 0x2E, .x = 33, .row = 0, .width = 1}, // full stop
    {.character = 0x2F, .x = 33, .row = 0, .width = 5}, // /
    {.character = 0x30, .x = 38, .row = 0, .width = 3}, // 0
    {.character = 0x31, .x = 41, .row = 0, .width = 2}, // 1
    {.character = 0x32, .x = 43, .row = 0, .width = 3}, // 2
    {.character = 0x33, .x = 46, .row = 0, .width = 3}, // 3
    {.character = 0x34, .x = 49, .row = 0, .width = 3}, // 4
    {.character = 0x35, .x = 52, .row = 0, .width = 3}, // 5
    {.character = 0x36, .x = 55, .row = 0, .width = 3}, // 6
    {.character = 0x37, .x = 58, .row = 0, .width = 3}, // 7
    {.character = 0x38, .x = 60, .row = 0, .width = 3}, // 8
    {.character = 0x39, .x = 0, .row = 1, .width = 3},  // 9
    {.character = 0x3A, .x = 4, .row = 1, .width = 1},  // :
    {.character = 0x3B, .x = 3, .row = 1, .width = 1},  // ;
    {.character = 0x3C, .x = 48, .row = 2, .width = 3}, // <
    {.character = 0x3D, .x = 4, .row = 1, .width = 3},  // =
    {.character = 0x3E, .x = 46, .row = 2, .width = 3}, // >
    {.character = 0x3F, .x = 7, .row = 1, .width = 4},  // ?
    {.character = 0x40, .x = 11, .row = 1, .width = 6}, // @
    {.character = 0x41, .x = 17, .row = 1, .width = 4}, // A
    {.character = 0x42, .x = 21, .row = 1, .width = 4}, // B
    {.character = 0x43, .x = 25, .row = 1, .width = 4}, // C
    {.character = 0x44, .x = 29, .row = 1, .width = 4}, // D
    {.character = 0x45, .x = 33, .row = 1, .width = 4}, // E
    {.character = 0x46, .x = 37, .row = 1, .width = 4}, // F
    {.character = 0x47, .x = 41, .row = 1, .width = 4}, // G
    {.character = 0x48, .x = 45, .row = 1, .width = 4}, // H
    {.character = 0x49, .x = 49, .row = 1, .width = 3}, // I
    {.character = 0x4A, .x = 52, .row = 1, .width = 4}, // J
    {.character = 0x4B, .x = 56, .row = 1, .width = 4}, // K
    {.character = 0x4C, .x = 60, .row = 1, .width = 3}, // L
    {.character = 0x4D, .x = 0, .row = 2, .width = 5},  // M
    {.character = 0x4E, .x = 4, .row = 2, .width = 5},  // N
    {.character = 0x4F, .x = 9, .row = 2, .width = 4},  // O
    {.character = 0x50, .x = 13, .row = 2, .width = 4}, // P
    {.character = 0x51, .x = 17, .row = 2, .width = 5}, // Q
    {.character = 0x52, .x = 22, .row = 2, .width = 4}, // R
    {.character = 0x53, .x = 25, .row = 2, .width = 4}, // S
    {.character = 0x54, .x = 29, .row = 2, .width = 3}, // T
    {.character = 0x55, .x = 32, .row = 2, .width = 4}, // U
    {.character = 0x56, .x = 36, .row = 2, .width = 5}, // V
    {.character = 0x57, .x = 41, .row = 2, .width = 5}, // W
    {.character = 0x58, .x = 46, .row = 2, .width = 5}, // X
    {.character = 0x59, .x = 51, .row = 2, .width = 5}, // Y
    {.character = 0x5A, .x = 56, .row = 2, .width = 5}, // Z
    {.character = 0x5B, .x = 38, .row = 0, .width = 2}, // [
    {.character = 0x5C, .x = 0, .row = 3, .width = 5},  // backslash
    {.character = 0x5D, .x = 39, .row = 0, .width = 2}, // ]
    {.character = 0x5E, .x = 5, .row = 3, .width = 3},  // ^
    {.character = 0x5F, .x = 8, .row = 3, .width = 3},  // _
    {.character = 0x60, .x = 6, .row = 3, .width = 2},  // grave accent
    {.character = 0x61, .x = 11, .row = 3, .width = 4}, // a
    {.character = 0x62, .x = 15, .row = 3, .width = 4}, // b
    {.character = 0x63, .x = 19, .row = 3, .width = 3}, // c
    {.character = 0x64, .x = 22, .row = 3, .width = 4}, // d
    {.character = 0x65, .x = 26, .row = 3, .width = 4}, // e
    {.character = 0x66, .x = 30, .row = 3, .width = 3}, // f
    {.character = 0x67, .x = 33, .row = 3, .width = 4}, // g
    {.character = 0x68, .x = 37, .row = 3, .width = 4}, // h
    {.character = 0x69, .x = 43, .row = 3, .width = 1}, // i
    {.character = 0x6A, .x = 41, .row = 3, .width = 3}, // j
    {.character = 0x6B, .x = 44, .row = 3, .width = 3}, // k
    {.character = 0x6C, .x = 5, .row = 0, .width = 1},  // l
    {.character = 0x6D, .x = 47, .row = 3, .width = 5}, // m
    {.character = 0x6E, .x = 52, .row = 3, .width = 4}, // n
    {.character = 0x6F, .x = 56, .row = 3, .width = 4}, // o
    {.character = 0x70, .x = 60, .row = 3, .width = 4}, // p
    {.character = 0x71, .x = 0, .row = 4, .width = 4},  // q
    {.character = 0x72, .x = 4, .row = 4, .width = 3},  // r
    {.character = 0x73, .x = 7, .row = 4, .width = 3},  // s
    {.character = 0x74, .x = 10, .row = 4, .width = 3}, // t
    {.character = 0x75, .x = 13, .row = 4, .width = 4}, // u
    {.character = 0x76, .x = 17, .row = 4, .width = 5}, // v
    {.character = 0x77, .x = 22, .row = 4, .width = 5}, // w
    {.character = 0x78, .x = 27, .row = 4, .width = 3}, // x
    {.character = 0x79, .x = 30, .row = 4, .width = 4}, // y
    {.character = 0x7A, .x = 34, .row = 4, .width = 4}, // z
    {.character = 0x7B, .x = 38, .row = 4, .width = 3}, // {
    {.character = 0x7C, .x = 5, .row = 0, .width = 1},  // vertical bar
    {.character = 0x7D, .x = 40, .row = 4, .width = 3}, // }
    {.character = 0x7E, .x = 42, .row = 4, .width = 5}, // ~
    {.character = 0xA9, .x = 47, .row = 4, .width = 7}, // circled C
    {.character = 0xA4, .x = 54, .row = 4, .width = 7}, // heart
    {.character = 0, .x = 0, .row = 0, .width = 0},
}};

namespace {

constexpr bool glyph_table_is_sound() {
    for (std::size_t i = 0; i + 1 < FONT_GLYPHS.size(); ++i) {
        const FontGlyph& g = FONT_GLYPHS[i];
        if (g.character == 0 || g.width < 1 || g.width > 7 || g.row > 4 || g.x + g.width > SHEET_WIDTH) {
            return false;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (FONT_GLYPHS[j].character == g.character) {
                return false;
            }
        }
    }
    const FontGlyph& end = FONT_GLYPHS.back();
    return end.character == 0 && end.x == 0 && end.row == 0 && end.width == 0;
}
static_assert(glyph_table_is_sound(),
              "96 distinct characters with 1-7 wide glyphs inside the sheet, then the end entry");

// Byte -> index into FONT_GLYPHS, NO_GLYPH for a byte without one. Built by the same search the
// table is defined by (first match up to the end entry), so the two always agree.
constexpr std::uint8_t NO_GLYPH = 0xFF;
constexpr std::array<std::uint8_t, 256> build_glyph_index() {
    std::array<std::uint8_t, 256> index{};
    for (std::size_t byte = 0; byte < index.size(); ++byte) {
        index[byte] = NO_GLYPH;
        for (std::size_t i = 0; FONT_GLYPHS[i].character != 0; ++i) {
            if (FONT_GLYPHS[i].character == byte) {
                index[byte] = static_cast<std::uint8_t>(i);
                break;
            }
        }
    }
    return index;
}
constexpr std::array<std::uint8_t, 256> GLYPH_INDEX = build_glyph_index();

constexpr std::size_t TEXT_CAPACITY = 1024; // 1023 characters and the terminating zero
constexpr std::uint16_t NO_GLYPH_ADVANCE = 3;

std::uint16_t wrap16(std::uint32_t value) {
    return static_cast<std::uint16_t>(value);
}

// vsnprintf into a text buffer: at most 1023 characters, always terminated (empty when formatting
// fails). The text ends at its first zero byte, which a "%c" of 0 may put before the end.
void format_text(char (&text)[TEXT_CAPACITY], const char* format, std::va_list args) {
    // Forms draw every label as "%s": copying the argument gives what vsnprintf gives, without its
    // machinery (most of the program's own cost per frame).
    if (format[0] == '%' && format[1] == 's' && format[2] == '\0') {
        const char* argument = va_arg(args, const char*);
        if (argument == nullptr) {
            argument = "(null)"; // as the C library formats it
        }
        const std::size_t length = strnlen(argument, TEXT_CAPACITY - 1);
        std::memcpy(text, argument, length);
        text[length] = '\0';
        return;
    }
    if (std::vsnprintf(text, TEXT_CAPACITY, format, args) < 0) {
        text[0] = '\0';
    }
}

} // namespace

const FontGlyph* font_glyph(std::uint8_t byte) {
    const std::uint8_t i = GLYPH_INDEX[byte];
    return i == NO_GLYPH ? nullptr : &FONT_GLYPHS[i];
}

TextureNode* font_create() {
    SDL_Surface* surface = SDL_CreateRGBSurface(0, SHEET_WIDTH, SHEET_ROWS, 8, 0, 0, 0, 0);
    if (surface == nullptr) {
        fatal_error("Cannot make the %dx%d surface of the built-in font: %s", SHEET_WIDTH, SHEET_ROWS, SDL_GetError());
    }
    SDL_Color colors[2] = {
        {.r = 0, .g = 0, .b = 0, .unused = 0},
        {.r = 255, .g = 255, .b = 255, .unused = 0},
    };
    SDL_SetColors(surface, colors, 0, 2);
    SDL_SetColorKey(surface, SDL_SRCCOLORKEY | SDL_RLEACCEL, 0);

    SDL_LockSurface(surface);
    auto* pixels = static_cast<std::uint8_t*>(surface->pixels);
    for (int r = 0; r < SHEET_ROWS; ++r) {
        for (int c = 0; c < SHEET_WIDTH; ++c) {
            const int bit = SHEET_WIDTH * r + c;
            pixels[r * surface->pitch + c] =
                static_cast<std::uint8_t>((FONT_BITMAP[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1);
        }
    }
    SDL_UnlockSurface(surface);

    font_node = texture_node_new(surface);
    return font_node;
}

GlyphStep text_glyph_step(std::uint8_t byte, std::uint16_t pen, std::uint16_t y, std::uint8_t scale) {
    const FontGlyph* glyph = font_glyph(byte);
    if (glyph == nullptr) {
        return {.draws = false,
                .src_pos = 0,
                .src_size = 0,
                .dst_pos = 0,
                .dst_size = 0,
                .next_pen = wrap16(pen + std::uint32_t{NO_GLYPH_ADVANCE} * scale)};
    }
    return {
        .draws = true,
        .src_pos = pack_pair(glyph->x, wrap16(std::uint32_t{GLYPH_HEIGHT} * glyph->row)),
        .src_size = pack_pair(glyph->width, GLYPH_HEIGHT),
        .dst_pos = pack_pair(pen, y),
        .dst_size = pack_pair(wrap16(std::uint32_t{glyph->width} * scale), wrap16(std::uint32_t{GLYPH_HEIGHT} * scale)),
        .next_pen = wrap16(pen + (glyph->width + 1u) * scale),
    };
}

void text_draw(std::uint16_t x, std::uint16_t y, std::uint8_t scale, const char* format, ...) {
    char text[TEXT_CAPACITY];
    std::va_list args;
    va_start(args, format);
    format_text(text, format, args);
    va_end(args);

    std::uint16_t pen = x;
    for (std::size_t i = 0; text[i] != '\0'; ++i) {
        const GlyphStep step = text_glyph_step(static_cast<std::uint8_t>(text[i]), pen, y, scale);
        if (step.draws) {
            texture_draw(font_node, step.src_pos, step.src_size, step.dst_pos, step.dst_size);
        }
        pen = step.next_pen;
    }
}

std::int32_t text_width(const char* format, ...) {
    char text[TEXT_CAPACITY];
    std::va_list args;
    va_start(args, format);
    format_text(text, format, args);
    va_end(args);

    std::int32_t width = 0;
    for (std::size_t i = 0; text[i] != '\0'; ++i) {
        const FontGlyph* glyph = font_glyph(static_cast<std::uint8_t>(text[i]));
        width += glyph != nullptr ? glyph->width + 1 : NO_GLYPH_ADVANCE;
    }
    return width;
}
