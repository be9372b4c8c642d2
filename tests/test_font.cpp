// The built-in font: the sheet against its glyph table, the byte lookup, text measuring and the
// glyph steps without GL, then the font texture and drawn text read back from a real GL context
// (run under scripts/with-xvfb.sh).
#include "app/video.h"
#include "draw/font.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The sheet is packed one bit per pixel, 64 pixels (8 bytes) to a row, with the lowest bit of a
// byte as its leftmost pixel. Row 1, column 10 is bit 74, so it is read from byte 9, bit 2. There
// is no range check: callers must keep row below 35 and col below 64.
bool sheet_pixel(int row, int col) {
    const int bit = 64 * row + col;
    return ((FONT_BITMAP[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1) != 0;
}

// A glyph's row is a band number, not a pixel row: each band is 7 pixels high, so band 4 covers
// pixel rows 28 to 34, the last ones of the sheet. Both ranges are half-open, which makes a glyph
// at x 17 with width 4 own columns 17 to 20.
bool inside(const FontGlyph& g, int row, int col) {
    return col >= g.x && col < g.x + g.width && row >= 7 * g.row && row < 7 * g.row + 7;
}

// Copies the table up to its terminator, the first entry whose character is 0. The size bound is
// tested first, so a table that lost its terminator ends the loop instead of running past the
// array.
std::vector<FontGlyph> glyphs() {
    std::vector<FontGlyph> list;
    for (std::size_t i = 0; i < FONT_GLYPHS.size() && FONT_GLYPHS[i].character != 0; ++i) {
        list.push_back(FONT_GLYPHS[i]);
    }
    return list;
}

// ---------------------------------------------------------------------------------------------
// The sheet and the glyph table

// The glyph table entry by entry, {character, x, row, width}, in the order the font's documentation
// lists it: written out from that list, not from the program's table, so that a slip in either
// shows here.
constexpr FontGlyph DOCUMENTED_GLYPHS[] = {
    {0x21, 0, 0, 1},  {0x22, 1, 0, 3},  {0x23, 4, 0, 5},  {0x24, 9, 0, 3},  {0x25, 12, 0, 5}, {0x26, 17, 0, 4},
    {0x27, 1, 0, 1},  {0x28, 9, 2, 2},  {0x29, 11, 2, 2}, {0x2A, 21, 0, 5}, {0x2B, 26, 0, 3}, {0x2C, 29, 0, 1},
    {0x2D, 30, 0, 3}, {0x2E, 33, 0, 1}, {0x2F, 33, 0, 5}, {0x30, 38, 0, 3}, {0x31, 41, 0, 2}, {0x32, 43, 0, 3},
    {0x33, 46, 0, 3}, {0x34, 49, 0, 3}, {0x35, 52, 0, 3}, {0x36, 55, 0, 3}, {0x37, 58, 0, 3}, {0x38, 60, 0, 3},
    {0x39, 0, 1, 3},  {0x3A, 4, 1, 1},  {0x3B, 3, 1, 1},  {0x3C, 48, 2, 3}, {0x3D, 4, 1, 3},  {0x3E, 46, 2, 3},
    {0x3F, 7, 1, 4},  {0x40, 11, 1, 6}, {0x41, 17, 1, 4}, {0x42, 21, 1, 4}, {0x43, 25, 1, 4}, {0x44, 29, 1, 4},
    {0x45, 33, 1, 4}, {0x46, 37, 1, 4}, {0x47, 41, 1, 4}, {0x48, 45, 1, 4}, {0x49, 49, 1, 3}, {0x4A, 52, 1, 4},
    {0x4B, 56, 1, 4}, {0x4C, 60, 1, 3}, {0x4D, 0, 2, 5},  {0x4E, 4, 2, 5},  {0x4F, 9, 2, 4},  {0x50, 13, 2, 4},
    {0x51, 17, 2, 5}, {0x52, 22, 2, 4}, {0x53, 25, 2, 4}, {0x54, 29, 2, 3}, {0x55, 32, 2, 4}, {0x56, 36, 2, 5},
    {0x57, 41, 2, 5}, {0x58, 46, 2, 5}, {0x59, 51, 2, 5}, {0x5A, 56, 2, 5}, {0x5B, 38, 0, 2}, {0x5C, 0, 3, 5},
    {0x5D, 39, 0, 2}, {0x5E, 5, 3, 3},  {0x5F, 8, 3, 3},  {0x60, 6, 3, 2},  {0x61, 11, 3, 4}, {0x62, 15, 3, 4},
    {0x63, 19, 3, 3}, {0x64, 22, 3, 4}, {0x65, 26, 3, 4}, {0x66, 30, 3, 3}, {0x67, 33, 3, 4}, {0x68, 37, 3, 4},
    {0x69, 43, 3, 1}, {0x6A, 41, 3, 3}, {0x6B, 44, 3, 3}, {0x6C, 5, 0, 1},  {0x6D, 47, 3, 5}, {0x6E, 52, 3, 4},
    {0x6F, 56, 3, 4}, {0x70, 60, 3, 4}, {0x71, 0, 4, 4},  {0x72, 4, 4, 3},  {0x73, 7, 4, 3},  {0x74, 10, 4, 3},
    {0x75, 13, 4, 4}, {0x76, 17, 4, 5}, {0x77, 22, 4, 5}, {0x78, 27, 4, 3}, {0x79, 30, 4, 4}, {0x7A, 34, 4, 4},
    {0x7B, 38, 4, 3}, {0x7C, 5, 0, 1},  {0x7D, 40, 4, 3}, {0x7E, 42, 4, 5}, {0xA9, 47, 4, 7}, {0xA4, 54, 4, 7},
};
static_assert(std::size(DOCUMENTED_GLYPHS) == 96, "the 94 printable characters, the circled C and the heart");

TEST(FontSheet, GlyphTableIsTheDocumentedOne) {
    // The extra entry is the terminator. This must be an ASSERT, because the loop below indexes
    // the program's table by the documented length and would read past a shorter one.
    ASSERT_EQ(FONT_GLYPHS.size(), std::size(DOCUMENTED_GLYPHS) + 1);
    for (std::size_t i = 0; i < std::size(DOCUMENTED_GLYPHS); ++i) {
        const FontGlyph& actual = FONT_GLYPHS[i];
        const FontGlyph& expected = DOCUMENTED_GLYPHS[i];
        EXPECT_EQ(actual.character, expected.character) << "entry " << i;
        EXPECT_EQ(actual.x, expected.x) << "entry " << i << ", character 0x" << std::hex << int{expected.character};
        EXPECT_EQ(actual.row, expected.row) << "entry " << i << ", character 0x" << std::hex << int{expected.character};
        EXPECT_EQ(actual.width, expected.width)
            << "entry " << i << ", character 0x" << std::hex << int{expected.character};
    }
    const FontGlyph& end = FONT_GLYPHS.back();
    // Or-ing the fields together gives 0 just when each of them is 0, so one comparison covers the
    // whole entry.
    EXPECT_EQ(end.character | end.x | end.row | end.width, 0) << "the table ends in an all-zero entry";
}

TEST(FontSheet, EverySetPixelBelongsToAGlyph) {
    const std::vector<FontGlyph> all = glyphs();
    // Without the count, a table cut short by an early zero entry would show up below as a flood
    // of stray pixels rather than as one clear failure.
    ASSERT_EQ(all.size(), 96u);
    for (int row = 0; row < 35; ++row) {
        for (int col = 0; col < 64; ++col) {
            if (!sheet_pixel(row, col)) {
                continue;
            }
            bool owned = false;
            for (const FontGlyph& g : all) {
                // Having more than one owner is fine, because glyphs share pixels: 'l' and '|' use
                // the same column, the single quote is the first column of the double quote, and
                // '7' and '8' overlap at column 60. The test therefore asks for at least one
                // owner, not exactly one.
                owned = owned || inside(g, row, col);
            }
            EXPECT_TRUE(owned) << "stray pixel at row " << row << ", column " << col;
        }
    }
}

TEST(FontSheet, EveryGlyphHasPixelsInItsFirstAndLastColumns) {
    // An empty edge column would widen the gap the advance already leaves (the double quote's
    // middle column is its only blank one).
    for (const FontGlyph& g : glyphs()) {
        // For glyphs of width 1, such as '!' and 'l', both values are 0 and the same column is
        // simply checked twice.
        for (int c : {0, g.width - 1}) {
            bool any = false;
            for (int r = 0; r < 7; ++r) {
                any = any || sheet_pixel(7 * g.row + r, g.x + c);
            }
            EXPECT_TRUE(any) << "glyph 0x" << std::hex << int{g.character} << " column " << std::dec << c;
        }
    }
}

// Comparing sorted lists rather than sets means a duplicated character fails just as a missing one
// does. The range 0x21 to 0x7E gives 94 codes, and the two symbols added after it make 96.
TEST(FontSheet, CoversTheNinetySixCharacters) {
    std::vector<int> characters;
    for (const FontGlyph& g : glyphs()) {
        characters.push_back(g.character);
    }
    std::vector<int> expected;
    for (int c = 0x21; c <= 0x7E; ++c) {
        expected.push_back(c);
    }
    expected.push_back(0xA9);
    expected.push_back(0xA4);
    // Sorting is needed because the table isn't in code order: 0xA9 stands before 0xA4 at its end.
    std::sort(characters.begin(), characters.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(characters, expected);
    const FontGlyph& end = FONT_GLYPHS.back();
    EXPECT_EQ(end.character | end.x | end.row | end.width, 0);
}

// The plain reference for the byte lookup, also used to paint expected screens. It returns a
// pointer into FONT_GLYPHS itself, so results can be compared by address. The terminator is tested
// before the match; the other way round, byte 0 would match the terminator and return it as a
// glyph.
const FontGlyph* linear_search(std::uint8_t byte) {
    for (const FontGlyph& g : FONT_GLYPHS) {
        if (g.character == 0) {
            return nullptr;
        }
        if (g.character == byte) {
            return &g;
        }
    }
    return nullptr;
}

TEST(FontGlyph, LookupAgreesWithTheFirstMatchOfTheTableForAllBytes) {
    int found = 0;
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
    for (int byte = 0; byte < 256; ++byte) {
        const FontGlyph* expected = linear_search(static_cast<std::uint8_t>(byte));
        // This compares addresses, so the lookup must return the very table entry the search
        // finds, not a copy or another entry with equal fields.
        EXPECT_EQ(font_glyph(static_cast<std::uint8_t>(byte)), expected) << "byte " << byte;
        found += expected != nullptr;
    }
    EXPECT_EQ(found, 96);
    EXPECT_EQ(font_glyph(' '), nullptr);
    EXPECT_EQ(font_glyph(0), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Measuring

TEST(TextWidth, SumsGlyphWidthPlusOneAndThreeForOtherBytes) {
    struct Case {
        const char* text;
        std::int32_t width;
    };
    // Each width includes the one-pixel gap after the last glyph as well. "Hi" is (4 + 1) + (1 +
    // 1) = 7, and "fps 60" is 4 + 5 + 4 for the letters, 3 for the space and 4 + 4 for the digits,
    // 24 in all.
    const Case cases[] = {
        {"", 0},     {" ", 3},    {"A", 5},  {"Hi", 7},   {"\n", 3},       {"A\nA", 13}, {"\t", 3},
        {"\xA4", 8}, {"\xA9", 8}, {"l|", 4}, {"\x7F", 3}, {"\x80\xFF", 6}, {"MW", 12},   {"fps 60", 24},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_width("%s", c.text), c.width) << '"' << c.text << '"';
    }
    EXPECT_EQ(text_width("%d%%", 42), 4 + 4 + 6); // printf formatting happens first
    EXPECT_EQ(text_width("A%cB", 0), 5);          // the text ends at its first zero byte
}

TEST(TextWidth, PlainLabelsMeasureAsTheFormattedTextDoes) {
    // "%s" alone skips the formatter; "%s%s" with an empty second argument goes through it.
    std::string every_byte;
    // Starts at 1 because the strings are passed on as c_str(), where a zero byte would end the
    // text early.
    for (int b = 1; b < 256; ++b) {
        every_byte.push_back(static_cast<char>(b));
    }
    // The lengths lie on both sides of the 1023-character limit: 1023 exactly, then 2000 and 255 +
    // 1000 = 1255. The path without the formatter must therefore cut long text at the same place
    // as the path with it.
    const std::string cases[] = {
        "", "A", every_byte, std::string(1023, 'W'), std::string(2000, '\xA4'), every_byte + std::string(1000, 'i')};
    for (const std::string& text : cases) {
        EXPECT_EQ(text_width("%s", text.c_str()), text_width("%s%s", text.c_str(), "")) << text.size() << " bytes";
    }
}

TEST(TextWidth, KeepsOnlyTheFirst1023CharactersOfTheFormattedText) {
    const std::string a1500(1500, 'A');
    // 'A' advances by 5, so keeping all 1500 would give 7500 instead of 5115. The two lines after
    // this pin the limit from both sides: 1023 characters are kept whole, and 1022 measure one
    // advance less.
    EXPECT_EQ(text_width("%s", a1500.c_str()), 1023 * 5);
    EXPECT_EQ(text_width("%s", a1500.substr(0, 1023).c_str()), 1023 * 5);
    EXPECT_EQ(text_width("%s", a1500.substr(0, 1022).c_str()), 1022 * 5);
    // Padding to 1500 keeps 1023 spaces: the digit at the end is dropped.
    EXPECT_EQ(text_width("%1500d", 7), 1023 * 3);
}

// ---------------------------------------------------------------------------------------------
// Glyph steps

TEST(TextGlyphStep, GlyphSourceDestinationAndAdvance) {
    // sx, sy, sw and sh are the source rectangle in sheet pixels; dx, dy, dw and dh are the
    // destination in screen pixels. next_pen is 16 bits wide like the pen, so the expected values
    // are already wrapped.
    struct Case {
        const char* what;
        std::uint8_t byte;
        std::uint16_t pen, y;
        std::uint8_t scale;
        bool draws;
        int sx, sy, sw, sh, dx, dy, dw, dh;
        std::uint16_t next_pen;
    };
    // 'A' sits at x 17 in band 1, so its source starts at (17, 7). At scale 2 its 4 by 7 pixels
    // become 8 by 14, and the pen moves from 10 by (4 + 1) * 2 to 20. In the wrapping case 65530 +
    // (5 + 1) * 2 = 65542, which is 6 modulo 65536. At scale 255 the sizes reach 1275 and 1785, so
    // they can't be held in 8 bits.
    const Case cases[] = {
        {"A at scale 2", 'A', 10, 20, 2, true, 17, 7, 4, 7, 10, 20, 8, 14, 20},
        {"heart advances 8 x scale", 0xA4, 0, 5, 3, true, 54, 28, 7, 7, 0, 5, 21, 21, 24},
        {"circled C", 0xA9, 1, 1, 1, true, 47, 28, 7, 7, 1, 1, 7, 7, 9},
        {"l", 'l', 0, 0, 1, true, 5, 0, 1, 7, 0, 0, 1, 7, 2},
        {"vertical bar", '|', 0, 0, 1, true, 5, 0, 1, 7, 0, 0, 1, 7, 2},
        {"glyph-less byte at scale 4", ' ', 100, 0, 4, false, 0, 0, 0, 0, 0, 0, 0, 0, 112},
        {"line feed", '\n', 7, 0, 2, false, 0, 0, 0, 0, 0, 0, 0, 0, 13},
        {"scale 0 draws no area and stays", 'W', 30, 40, 0, true, 41, 14, 5, 7, 30, 40, 0, 0, 30},
        {"scale 0, no glyph", 0xFF, 30, 40, 0, false, 0, 0, 0, 0, 0, 0, 0, 0, 30},
        {"pen wraps", 'M', 65530, 9, 2, true, 0, 14, 5, 7, 65530, 9, 10, 14, 6},
        {"scale 255", '~', 0, 0, 255, true, 42, 28, 5, 7, 0, 0, 1275, 1785, 1530},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GlyphStep step = text_glyph_step(c.byte, c.pen, c.y, c.scale);
        EXPECT_EQ(step.draws, c.draws);
        EXPECT_EQ(step.next_pen, c.next_pen);
        // For a byte without a glyph just the flag and the advance are checked. The zeros in those
        // table rows are fillers, not expected rectangles.
        if (!c.draws) {
            continue;
        }
        // Brings the table's int values to the 16-bit arguments of pack_pair, with x or width as
        // the low part and y or height as the high part.
        auto pair = [](int low, int high) {
            return pack_pair(static_cast<std::uint16_t>(low), static_cast<std::uint16_t>(high));
        };
        EXPECT_EQ(step.src_pos, pair(c.sx, c.sy));
        EXPECT_EQ(step.src_size, pair(c.sw, c.sh));
        EXPECT_EQ(step.dst_pos, pair(c.dx, c.dy));
        EXPECT_EQ(step.dst_size, pair(c.dw, c.dh));
    }
}

// ---------------------------------------------------------------------------------------------
// On a real GL context

class FontGl : public testing::Test {
  protected:
    // Runs once for the suite, so its tests share one window and one font. The order matters: the
    // font is created first, and its texture is still 0 at that point because no window has been
    // made yet.
    static void SetUpTestSuite() {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        // The font is made before any window, as at start-up.
        ASSERT_EQ(font_create(), font_node);
        ASSERT_NE(font_node, nullptr);
        EXPECT_EQ(font_node->texture, 0u);
        // The helpers below have this size written into them as 400 and 240, for reading, flipping
        // and clipping, so it can't be changed here alone.
        video_set_mode(400, 240, VIDEO_WINDOW);
    }

    // GL state outlives a test in the shared context. Resetting the colour here keeps the red set
    // by the colour test from reaching another test, and the clear colour is also what later
    // glClear calls in a test body rely on.
    void SetUp() override {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3f(1, 1, 1);
    }

    // GL keeps an error flag until it is read, so checking after each test ties an error to the
    // test that raised it.
    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }
};

TEST_F(FontGl, FontTextureIsOpaqueWhiteGlyphPixelsOnTransparentBlack) {
    EXPECT_EQ(font_node->surface->w, 64);
    EXPECT_EQ(font_node->surface->h, 35);
    EXPECT_EQ(font_node->surface->format->BitsPerPixel, 8);

    // What is drawn doesn't matter here; the call is made so that the font has its texture before
    // it is inspected.
    text_draw(0, 0, 1, "!");
    ASSERT_NE(font_node->texture, 0u);
    GLint w = 0;
    GLint h = 0;
    glBindTexture(GL_TEXTURE_2D, font_node->texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    ASSERT_EQ(w, 64);
    // The 35 sheet rows sit in a texture 64 high, so rows 35 to 63 are padding, and the loop below
    // checks that they are transparent black.
    ASSERT_EQ(h, 64);
    // The fill value is neither 0 nor 255, so a texel that the read-back left untouched can't pass
    // as a correct one.
    std::vector<std::uint8_t> rgba(64 * 64 * 4, 0xAB);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    int mismatches = 0;
    for (int row = 0; row < 64; ++row) {
        for (int col = 0; col < 64; ++col) {
            // The row test comes first so that sheet_pixel isn't asked for rows beyond the sheet.
            // All four channels must equal this one value, alpha included.
            const std::uint8_t v = row < 35 && sheet_pixel(row, col) ? 255 : 0;
            const std::uint8_t* p = &rgba[static_cast<std::size_t>((row * 64 + col) * 4)];
            if (p[0] != v || p[1] != v || p[2] != v || p[3] != v) {
                ADD_FAILURE() << "texel (" << col << ", " << row << ") is " << int{p[0]} << "," << int{p[1]} << ","
                              << int{p[2]} << "," << int{p[3]};
                // Gives up at the eleventh wrong texel, since a wholly wrong texture would
                // otherwise report 4096 failures.
                if (++mismatches > 10) {
                    return;
                }
            }
        }
    }
}

// The frame drawn so far (before any swap) as one byte per pixel (the red channel), row 0 at the
// top of the window.
std::vector<std::uint8_t> read_screen() {
    glFinish();
    std::vector<std::uint8_t> rgb(400 * 240 * 3);
    // With an alignment of 1 the rows follow each other without padding, as the index arithmetic
    // below assumes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 400, 240, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    std::vector<std::uint8_t> red(400 * 240);
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 400; ++x) {
            // GL returns the bottom row first, so the row is flipped: window row 0 comes from GL
            // row 239.
            const std::uint8_t* p = &rgb[static_cast<std::size_t>(((239 - y) * 400 + x) * 3)];
            // Text is drawn white: anything else than white or black is a blending fault.
            EXPECT_TRUE((p[0] == 255 && p[1] == 255 && p[2] == 255) || (p[0] | p[1] | p[2]) == 0)
                << "pixel (" << x << ", " << y << ")";
            // One channel is enough to keep, because the check above has already reported any
            // pixel whose channels differ.
            red[static_cast<std::size_t>(y * 400 + x)] = p[0];
        }
    }
    return red;
}

// What the text must look like, painted from the sheet: glyph pixels as scale x scale blocks, the
// pen moving by the glyph width + 1 (3 without a glyph) times the scale, modulo 65536.
std::vector<std::uint8_t> expected_screen(const std::string& text, std::uint16_t x, std::uint16_t y, unsigned scale) {
    std::vector<std::uint8_t> screen(400 * 240, 0);
    std::uint16_t pen = x;
    for (char ch : text) {
        const FontGlyph* g = linear_search(static_cast<std::uint8_t>(ch));
        if (g == nullptr) {
            pen = static_cast<std::uint16_t>(pen + 3 * scale);
            continue;
        }
        for (int r = 0; r < 7; ++r) {
            for (int c = 0; c < g->width; ++c) {
                if (!sheet_pixel(7 * g->row + r, g->x + c)) {
                    continue;
                }
                // Walks the scale x scale block with one counter: k % scale is the column and k /
                // scale the row, so at scale 2 k = 3 is the lower right pixel. At scale 0 the loop
                // body doesn't run, so nothing is painted and there is no division by zero.
                for (unsigned k = 0; k < scale * scale; ++k) {
                    // The 16-bit pen is read as signed, which is how text can start left of the
                    // window: 65530 is -6, so an 'M' at scale 2 covers x -6 to 3 and just its last
                    // four pixel columns are visible.
                    const int px =
                        static_cast<std::int16_t>(pen) + c * static_cast<int>(scale) + static_cast<int>(k % scale);
                    const int py =
                        static_cast<std::int16_t>(y) + r * static_cast<int>(scale) + static_cast<int>(k / scale);
                    // Clips pixel by pixel, so a glyph that is partly outside still paints its
                    // visible part.
                    if (px >= 0 && px < 400 && py >= 0 && py < 240) {
                        screen[static_cast<std::size_t>(py * 400 + px)] = 255;
                    }
                }
            }
        }
        pen = static_cast<std::uint16_t>(pen + (g->width + 1u) * scale);
    }
    return screen;
}

// Reports at most ten differing pixels, then stops. An index is turned back into a position by the
// window width: 8010 is pixel (10, 20).
void expect_screen(const std::vector<std::uint8_t>& actual, const std::vector<std::uint8_t>& expected) {
    int mismatches = 0;
    for (std::size_t i = 0; i < actual.size() && mismatches < 10; ++i) {
        if (actual[i] != expected[i]) {
            ADD_FAILURE() << "pixel (" << i % 400 << ", " << i / 400 << ") is " << int{actual[i]} << ", expected "
                          << int{expected[i]};
            ++mismatches;
        }
    }
}

TEST_F(FontGl, LetterAAtScaleTwoCoversExactlyItsGlyphBlocks) {
    text_draw(10, 20, 2, "A");
    const std::vector<std::uint8_t> screen = read_screen();
    int lit = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 400; ++x) {
            // The glyph's 4 by 7 pixels at scale 2 fill x 10 to 17 and y 20 to 33.
            const bool in_block = x >= 10 && x < 18 && y >= 20 && y < 34;
            // Halving the offset maps each 2 by 2 block back to one sheet pixel, counted from the
            // origin of 'A' at row 7, column 17. Screen x 13 gives column 17 + 3 / 2 = 18. Testing
            // in_block first keeps positions outside the block from being looked up in the sheet.
            const bool glyph_pixel = in_block && sheet_pixel(7 + (y - 20) / 2, 17 + (x - 10) / 2);
            ASSERT_EQ(screen[static_cast<std::size_t>(y * 400 + x)], glyph_pixel ? 255 : 0)
                << "pixel (" << x << ", " << y << ")";
            lit += glyph_pixel;
        }
    }
    // Guards against an empty pass: if the sheet held no pixels for 'A', a black screen would
    // satisfy the loop above.
    EXPECT_GT(lit, 0);
}

TEST_F(FontGl, DrawnTextMatchesTheSheet) {
    struct Case {
        const char* what;
        std::string drawn;    // passed through "%s"
        std::string expected; // what must be seen
        std::uint16_t x, y;
        std::uint8_t scale;
    };
    const std::string spaces1022(1022, ' ');
    // The dropped-character case starts at 65536 - 3059, and its 1023 spaces advance 3069, so a
    // drawn 'A' would land at x 10 in plain view. An empty screen therefore proves it was dropped,
    // not that it fell outside the window.
    const Case cases[] = {
        {"a following glyph starts after the gap", "AB", "AB", 10, 20, 2},
        {"punctuation, heart and circled C", "Hi! {x}~ \xA4\xA9 l|", "Hi! {x}~ \xA4\xA9 l|", 3, 100, 1},
        {"large scale", "\xA4g", "\xA4g", 200, 50, 4},
        {"a line feed advances like a space", "A\nB", "A B", 5, 200, 3},
        {"the pen wraps from the left edge", "MA", "MA", 65530, 9, 2},
        {"scale 0 draws nothing", "AAAA", "", 50, 50, 0},
        // 1022 spaces move the pen 3066 pixels: started 3066 - 10 left of the screen, the 1023rd
        // character lands at x 10; a 1024th is never drawn.
        {"the 1023rd character is drawn", spaces1022 + "A", spaces1022 + "A", 65536 - 3056, 60, 1},
        {"the 1024th character is dropped", spaces1022 + " A", "", 65536 - 3059, 60, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp clears once per test, not once per case, so without this the text of earlier cases
        // would still be on the screen.
        glClear(GL_COLOR_BUFFER_BIT);
        text_draw(c.x, c.y, c.scale, "%s", c.drawn.c_str());
        expect_screen(read_screen(), expected_screen(c.expected, c.x, c.y, c.scale));
    }
}

// Reads a single pixel directly, because read_screen reports any pixel that is neither white nor
// black and would fail on red text.
TEST_F(FontGl, TextIsDrawnInTheCurrentColour) {
    glColor3f(1, 0, 0);
    text_draw(0, 0, 1, "l");
    glFinish();
    std::uint8_t rgb[3] = {};
    // 'l' is one column wide and drawn at x 0, so that is the column to read. GL counts rows from
    // the bottom, which makes 239 the top row of the window.
    glReadPixels(5 - 5, 239, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb); // the top pixel of 'l'
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[1], 0);
    EXPECT_EQ(rgb[2], 0);
}

} // namespace
