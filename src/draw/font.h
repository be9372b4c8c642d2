// The built-in 1-bit font: a 64x35 sheet, its glyph table and printf-style text drawing.
//
// Glyphs are 7 pixels high: capitals and digits on rows 0-5, small letters on rows 2-5 with
// ascenders from row 0, descenders on row 6. Each glyph is followed by a one-pixel gap; a byte with
// no glyph (space, line feed, tab, ...) advances like a 2-pixel-wide glyph. There is no line
// breaking.
#pragma once
#include "draw/texture.h"
#include <array>
#include <cstdint>

struct FontGlyph {
    std::uint8_t character; // 0 ends the table
    std::uint8_t x;         // left column on the sheet
    std::uint8_t row;       // glyph row: pixel rows 7*row to 7*row + 6
    std::uint8_t width;     // 1 to 7
};

// 35 rows of 64 pixels; pixel (r, c) is bit (64r + c) % 8 of byte (64r + c) / 8.
extern const std::array<std::uint8_t, 280> FONT_BITMAP;
// 96 glyphs and the end entry.
extern const std::array<FontGlyph, 97> FONT_GLYPHS;

// The glyph a byte is drawn with: the first entry of FONT_GLYPHS with that character, or null for a
// byte that has none (0 included). Constant time.
const FontGlyph* font_glyph(std::uint8_t byte);

// The font's texture node, set by font_create.
extern TextureNode* font_node;

// Builds the palettized font surface and registers it as a texture node. Makes no GL call.
// Ends the program through fatal_error when the surface cannot be made.
TextureNode* font_create();

// One byte of a text drawn with its pen at (pen, y): the texture_draw arguments (packed pairs) when
// it has a glyph, and where the pen goes next. All sums and products wrap modulo 65536.
struct GlyphStep {
    bool draws;
    std::uint32_t src_pos;
    std::uint32_t src_size;
    std::uint32_t dst_pos;
    std::uint32_t dst_size;
    std::uint16_t next_pen;
};
GlyphStep text_glyph_step(std::uint8_t byte, std::uint16_t pen, std::uint16_t y, std::uint8_t scale);

// Formats (at most 1023 characters are kept) and draws one quad per glyph at a whole-number scale,
// in the current GL colour. x and y wrap as 16-bit values. Allocates nothing.
void text_draw(std::uint16_t x, std::uint16_t y, std::uint8_t scale, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Width at scale 1 of what text_draw would draw: glyph width + 1 per glyph, 3 per other byte.
std::int32_t text_width(const char* format, ...) __attribute__((format(printf, 1, 2)));
