// Renders the built-in font into a PNG for review: every glyph at scale 4 on a grid, each with its
// hexadecimal code and the outline of its table rectangle, then sample lines at the scales the
// program draws text with. Pure software rendering from FONT_BITMAP and FONT_GLYPHS: no window.
//
// Usage: font_sheet [output.png]   (default docs/font.png, relative to the working directory)
#include "draw/font.h"
#include "support/png_write.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr unsigned COLUMNS = 12;
constexpr unsigned CELL_WIDTH = 76;
constexpr unsigned CELL_HEIGHT = 40;
constexpr unsigned GLYPH_SCALE = 4;
constexpr unsigned MARGIN = 8;

constexpr std::uint32_t BACKGROUND = 0x101830;
constexpr std::uint32_t CELL = 0x182448;
constexpr std::uint32_t RECTANGLE = 0x2C3C70;
constexpr std::uint32_t INK = 0xFFFFFF;
constexpr std::uint32_t LABEL = 0x90A0C8;

struct Image {
    unsigned width;
    unsigned height;
    std::vector<std::uint32_t> pixels;

    void fill(unsigned x, unsigned y, unsigned w, unsigned h, std::uint32_t color) {
        for (unsigned row = y; row < y + h && row < height; ++row) {
            for (unsigned col = x; col < x + w && col < width; ++col) {
                pixels[static_cast<std::size_t>(row) * width + col] = color;
            }
        }
    }
};

bool sheet_pixel(unsigned row, unsigned col) {
    const unsigned bit = 64 * row + col;
    return ((FONT_BITMAP[bit / 8] >> (bit % 8)) & 1) != 0;
}

void draw_glyph(Image& image, const FontGlyph& glyph, unsigned x, unsigned y, unsigned scale, std::uint32_t color) {
    for (unsigned r = 0; r < 7; ++r) {
        for (unsigned c = 0; c < glyph.width; ++c) {
            if (sheet_pixel(7u * glyph.row + r, glyph.x + c)) {
                image.fill(x + c * scale, y + r * scale, scale, scale, color);
            }
        }
    }
}

// The same advance rules as text_draw: glyph width + 1, 3 for a byte without a glyph.
void draw_text(Image& image, const std::string& text, unsigned x, unsigned y, unsigned scale, std::uint32_t color) {
    for (char ch : text) {
        const FontGlyph* glyph = font_glyph(static_cast<std::uint8_t>(ch));
        if (glyph == nullptr) {
            x += 3 * scale;
            continue;
        }
        draw_glyph(image, *glyph, x, y, scale, color);
        x += (glyph->width + 1u) * scale;
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "docs/font.png";

    const std::vector<std::string> samples = {
        "The quick brown fox jumps over the lazy dog.",
        "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG!",
        "0123456789 (a+b)*c=d; [x]<y>z {p|q} ~_^` @#$%&\\/ \"'?,:",
        "Setup  Name: Velmora  Next  Back  \xA4 Done  \xA9 2024",
        "fps 59.94  jump shoot switch_left  Birthday 12/31",
    };

    unsigned glyph_count = 0;
    while (FONT_GLYPHS[glyph_count].character != 0) {
        ++glyph_count;
    }
    const unsigned grid_rows = (glyph_count + COLUMNS - 1) / COLUMNS;
    const unsigned sample_top = MARGIN + grid_rows * CELL_HEIGHT + MARGIN;
    Image image;
    image.width = 2 * MARGIN + COLUMNS * CELL_WIDTH;
    image.height = sample_top + static_cast<unsigned>(samples.size()) * (18 + 10) + 3 * 9 + MARGIN;
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, BACKGROUND);

    for (unsigned i = 0; i < glyph_count; ++i) {
        const FontGlyph& glyph = FONT_GLYPHS[i];
        const unsigned x = MARGIN + (i % COLUMNS) * CELL_WIDTH;
        const unsigned y = MARGIN + (i / COLUMNS) * CELL_HEIGHT;
        image.fill(x + 1, y + 1, CELL_WIDTH - 2, CELL_HEIGHT - 2, CELL);

        char code[8];
        std::snprintf(code, sizeof code, "%02X", static_cast<unsigned>(glyph.character));
        draw_text(image, code, x + 6, y + 13, 2, LABEL);

        const unsigned gx = x + 38;
        const unsigned gy = y + 6;
        image.fill(gx, gy, glyph.width * GLYPH_SCALE, 7 * GLYPH_SCALE, RECTANGLE);
        draw_glyph(image, glyph, gx, gy, GLYPH_SCALE, INK);
    }

    // Sample lines at scale 2 (forms) and scale 1 (the frame-rate figure), white on the cell blue.
    unsigned y = sample_top;
    for (const std::string& line : samples) {
        draw_text(image, line, MARGIN, y, 2, INK);
        y += 18 + 10;
    }
    for (unsigned k = 0; k < 3; ++k) {
        draw_text(image, samples[k], MARGIN, y, 1, INK);
        y += 9;
    }

    if (!png::write_rgb(path, image.width, image.height, image.pixels)) {
        std::fprintf(stderr, "font_sheet: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("wrote %s (%ux%u)\n", path.c_str(), image.width, image.height);
    return 0;
}
