// Fuzz target: arbitrary bytes as the text of text_width and text_draw (always as the argument of a
// "%s", the way outside text must be passed), at an arbitrary position and scale.
//
// Input: x (2 bytes, little-endian), y (2 bytes), scale (1 byte), then the text; the text ends at the
// first zero byte, as a C string does. Checked for every input, against expectations computed here
// from the glyph table alone:
//   - text_width gives the sum over the first 1023 bytes of glyph width + 1, or 3 for a byte without
//     a glyph, whether the text comes through the plain "%s" (which the font copies) or through the C
//     library's formatting ("%s%s" with an empty second text);
//   - text_draw draws exactly one quad per byte with a glyph, in order, each at the pen position
//     (16-bit wrapping) with the glyph's rectangle of the 64x64 font texture, and the pen advances as
//     text_width says.
// GL is replaced by a recorder (the functions below win over libGL's in this executable), so no window
// is needed; the font's surface, node and texture upload path are the real ones.
#include "draw/font.h"
#include "draw/texture.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Quad {
    std::int16_t vertices[8];
    float coords[8];
};

std::vector<Quad> quads;
const GLshort* vertex_pointer = nullptr;
const GLfloat* coord_pointer = nullptr;
GLuint next_texture = 1;

// The glyph of a byte by a plain walk over the table, independently of the font's own lookup.
const FontGlyph* reference_glyph(std::uint8_t byte) {
    for (const FontGlyph& glyph : FONT_GLYPHS) {
        if (glyph.character == 0) {
            return nullptr;
        }
        if (glyph.character == byte) {
            return &glyph;
        }
    }
    return nullptr;
}

[[noreturn]] void fail(const char* what, std::size_t at) {
    std::fprintf(stderr, "fuzz_text: %s (byte %zu)\n", what, at);
    std::abort();
}

} // namespace

extern "C" {
void glGetIntegerv(GLenum name, GLint* value) {
    *value = name == GL_MAX_TEXTURE_SIZE ? 16384 : 0;
}
void glGenTextures(GLsizei count, GLuint* names) {
    for (GLsizei i = 0; i < count; ++i) {
        names[i] = next_texture++;
    }
}
void glDeleteTextures(GLsizei, const GLuint*) {}
void glBindTexture(GLenum, GLuint) {}
void glPixelStorei(GLenum, GLint) {}
void glTexParameteri(GLenum, GLenum, GLint) {}
void glTexImage2D(GLenum, GLint, GLint, GLsizei width, GLsizei height, GLint, GLenum, GLenum, const GLvoid* pixels) {
    // The upload reads the whole staging image: touch every byte so that the sanitizer sees it.
    const auto* bytes = static_cast<const std::uint8_t*>(pixels);
    unsigned sum = 0;
    for (GLsizei i = 0; i < width * height * 4; ++i) {
        sum += bytes[i];
    }
    if (sum == 0) {
        fail("the font texture is empty", 0);
    }
}
void glVertexPointer(GLint, GLenum, GLsizei, const GLvoid* pointer) {
    vertex_pointer = static_cast<const GLshort*>(pointer);
}
void glTexCoordPointer(GLint, GLenum, GLsizei, const GLvoid* pointer) {
    coord_pointer = static_cast<const GLfloat*>(pointer);
}
void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    if (mode != GL_QUADS || first != 0 || count != 4) {
        fail("a draw call other than one quad", 0);
    }
    Quad q{};
    std::memcpy(q.vertices, vertex_pointer, sizeof q.vertices);
    std::memcpy(q.coords, coord_pointer, sizeof q.coords);
    quads.push_back(q);
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    font_create();
    // The font's own constant-time lookup agrees with the table for every byte.
    for (int b = 0; b < 256; ++b) {
        if (font_glyph(static_cast<std::uint8_t>(b)) != reference_glyph(static_cast<std::uint8_t>(b))) {
            fail("font_glyph disagrees with FONT_GLYPHS", static_cast<std::size_t>(b));
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) {
        return 0;
    }
    const auto x = static_cast<std::uint16_t>(data[0] | data[1] << 8);
    const auto y = static_cast<std::uint16_t>(data[2] | data[3] << 8);
    const std::uint8_t scale = data[4];
    const std::string text(reinterpret_cast<const char*>(data + 5), size - 5); // may hold zero bytes
    const char* c_text = text.c_str();

    // Expectations from the table: the first 1023 bytes of the C string count.
    const std::size_t length = std::strlen(c_text) < 1023 ? std::strlen(c_text) : 1023;
    std::int32_t width = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const FontGlyph* g = reference_glyph(static_cast<std::uint8_t>(c_text[i]));
        width += g != nullptr ? g->width + 1 : 3;
    }
    if (text_width("%s", c_text) != width) {
        fail("text_width differs from the sum of the glyph table", length);
    }
    // The same text through the general formatting path (a lone "%s" is copied, not formatted).
    if (text_width("%s%s", c_text, "") != width) {
        fail("text_width of \"%s%s\" differs from that of \"%s\"", length);
    }

    quads.clear();
    text_draw(x, y, scale, "%s", c_text);
    std::size_t q = 0;
    std::uint16_t pen = x;
    for (std::size_t i = 0; i < length; ++i) {
        const FontGlyph* g = reference_glyph(static_cast<std::uint8_t>(c_text[i]));
        if (g == nullptr) {
            pen = static_cast<std::uint16_t>(pen + 3u * scale);
            continue;
        }
        if (q >= quads.size()) {
            fail("fewer quads than glyphs", i);
        }
        const Quad& quad = quads[q++];
        const auto right = static_cast<std::int16_t>(static_cast<std::uint16_t>(pen + g->width * scale));
        const auto bottom = static_cast<std::int16_t>(static_cast<std::uint16_t>(y + 7u * scale));
        const auto left = static_cast<std::int16_t>(pen);
        const auto top = static_cast<std::int16_t>(y);
        const std::int16_t want[8] = {left, top, right, top, right, bottom, left, bottom};
        if (std::memcmp(quad.vertices, want, sizeof want) != 0) {
            fail("a glyph quad is not where the pen is", i);
        }
        // The font texture is 64x64: its glyph rectangle in texture coordinates (exact in floats).
        const float s0 = static_cast<float>(g->x) / 64.0f;
        const float s1 = static_cast<float>(g->x + g->width) / 64.0f;
        const float t0 = static_cast<float>(7 * g->row) / 64.0f;
        const float t1 = static_cast<float>(7 * g->row + 7) / 64.0f;
        const float coords[8] = {s0, t0, s1, t0, s1, t1, s0, t1};
        if (std::memcmp(quad.coords, coords, sizeof coords) != 0) {
            fail("a glyph quad shows the wrong part of the sheet", i);
        }
        pen = static_cast<std::uint16_t>(pen + (g->width + 1u) * scale);
    }
    if (q != quads.size()) {
        fail("more quads than glyphs", length);
    }
    if (pen != static_cast<std::uint16_t>(x + static_cast<std::uint32_t>(width) * scale)) {
        fail("the pen did not advance by the text's width", length);
    }
    return 0;
}
