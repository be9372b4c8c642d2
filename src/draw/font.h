// The built-in 1-bit font: a 64x35 sheet, its glyph table and printf-style text drawing.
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

// The font's texture node, set by font_create.
extern TextureNode* font_node;

// Builds the palettized font surface and registers it as a texture node. Makes no GL call.
TextureNode* font_create();

// Formats (at most 1023 characters are kept) and draws one quad per glyph at a whole-number scale,
// in the current GL colour. x and y wrap as 16-bit values.
void text_draw(std::uint16_t x, std::uint16_t y, std::uint8_t scale, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Width at scale 1 of what text_draw would draw: glyph width + 1 per glyph, 3 per other byte.
std::int32_t text_width(const char* format, ...) __attribute__((format(printf, 1, 2)));
