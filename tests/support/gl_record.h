// A recorder of what the program draws, for tests.
//
// The test support object defines glDrawArrays, glVertexPointer, glTexCoordPointer, glBindTexture and
// glColor3f; in an executable these definitions win over libGL's, and each forwards to the real
// function (found with dlsym(RTLD_NEXT)). The production code knows nothing of it. While recording
// is off the wrappers only remember the current pointers, texture and colour and pass the call on.
// While it is on, every quad drawn with glDrawArrays(GL_QUADS, ...) is kept with its four vertices,
// texture coordinates, bound texture and the colour last set with glColor3f (white until then).
//
// The font helpers below are inline so that only a test that uses them needs the font linked in.
#pragma once

#include "app/video.h"
#include "draw/font.h"

#include <SDL.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glrec {

struct Quad {
    std::array<float, 4> x, y; // vertices: top-left, top-right, bottom-right, bottom-left as drawn
    std::array<float, 4> s, t; // texture coordinates of the same corners
    std::uint32_t texture;     // bound GL_TEXTURE_2D name
    std::array<float, 3> color;
};

// Clears the record and starts recording.
void start();
void stop();
bool recording();
const std::vector<Quad>& quads();
// glDrawArrays calls of any mode but GL_QUADS seen while recording (nothing in the system makes one).
std::size_t other_draws();
// The colour as last set through glColor3f (recording or not), white at start.
std::array<float, 3> current_color();

// Opens the game's 400x240 window with its drawing state and the font, once per process (the
// window stays until exit). Run under scripts/with-xvfb.sh.
inline void open_window() {
    static bool open = false;
    if (open) {
        return;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "gl_record: SDL_Init failed: %s\n", SDL_GetError());
        std::abort();
    }
    if (font_node == nullptr) {
        font_create();
    }
    video_set_mode(400, 240, VIDEO_WINDOW);
    open = true;
}

// What a text drawn with text_draw leaves in the record.
struct TextDraw {
    std::string text;
    int x, y, scale;
};

// The glyph a quad of the font texture shows: the first entry of FONT_GLYPHS whose sheet rectangle
// matches the quad's texture coordinates (so "l" and "|", which share one rectangle, decode as "l").
inline std::optional<FontGlyph> decode_glyph(const Quad& q) {
    if (font_node == nullptr || font_node->texture == 0 || q.texture != font_node->texture) {
        return std::nullopt;
    }
    const long sx = std::lround(q.s[0] * font_node->tex_width);
    const long sy = std::lround(q.t[0] * font_node->tex_height);
    const long ex = std::lround(q.s[2] * font_node->tex_width);
    const long ey = std::lround(q.t[2] * font_node->tex_height);
    for (const FontGlyph& g : FONT_GLYPHS) {
        if (g.character == 0) {
            break;
        }
        if (sx == g.x && sy == 7L * g.row && ex - sx == g.width && ey - sy == 7) {
            return g;
        }
    }
    return std::nullopt;
}

inline const FontGlyph* glyph_of(unsigned char c) {
    for (const FontGlyph& g : FONT_GLYPHS) {
        if (g.character == 0) {
            break;
        }
        if (g.character == c) {
            return &g;
        }
    }
    return nullptr;
}

// Whether the quads from index `at` on draw `text` with its first glyph cell at (x, y) and the given
// scale, as text_draw does: one quad per glyph in order, the pen moving (width + 1) x scale after a
// glyph and 3 x scale after a byte without one. Returns the number of quads the text takes, or -1.
inline long match_text(std::size_t at, std::string_view text, int x, int y, int scale) {
    const std::vector<Quad>& all = quads();
    int pen = x;
    std::size_t i = at;
    for (char ch : text) {
        const FontGlyph* g = glyph_of(static_cast<unsigned char>(ch));
        if (g == nullptr) {
            pen += 3 * scale;
            continue;
        }
        if (i >= all.size()) {
            return -1;
        }
        const Quad& q = all[i];
        const std::optional<FontGlyph> shown = decode_glyph(q);
        const bool same_cell = shown && shown->x == g->x && shown->row == g->row && shown->width == g->width;
        const float w = static_cast<float>(g->width * scale);
        const float h = static_cast<float>(7 * scale);
        const float px = static_cast<float>(pen), py = static_cast<float>(y);
        if (!same_cell || q.x[0] != px || q.y[0] != py || q.x[2] != px + w || q.y[2] != py + h) {
            return -1;
        }
        pen += (g->width + 1) * scale;
        ++i;
    }
    return static_cast<long>(i - at);
}

// Index of the first quad of the first place where `text` is drawn at (x, y, scale), or -1.
inline long find_text(std::string_view text, int x, int y, int scale) {
    for (std::size_t at = 0; at < quads().size(); ++at) {
        if (match_text(at, text, x, y, scale) > 0) {
            return static_cast<long>(at);
        }
    }
    return -1;
}

// A readable list of every recorded quad, grouped into runs of glyphs that follow each other on one
// line at one scale ("A@(10,20)x2 ..."); for failure messages.
inline std::string describe() {
    std::string out;
    const std::vector<Quad>& all = quads();
    float pen = 0, line = -1, height = -1;
    for (const Quad& q : all) {
        const std::optional<FontGlyph> g = decode_glyph(q);
        const float h = q.y[2] - q.y[0];
        if (!g) {
            out += "\n  [non-font quad at (" + std::to_string(q.x[0]) + "," + std::to_string(q.y[0]) + ")]";
            line = -1;
            continue;
        }
        const int scale = static_cast<int>(std::lround(h / 7.0f));
        if (q.y[0] != line || h != height || q.x[0] < pen) {
            out += "\n  (" + std::to_string(static_cast<int>(q.x[0])) + "," + std::to_string(static_cast<int>(q.y[0])) +
                   ")x" + std::to_string(scale) + " ";
        } else if (q.x[0] > pen) {
            out += std::string(static_cast<std::size_t>((q.x[0] - pen) / static_cast<float>(3 * scale)), ' ');
        }
        out += static_cast<char>(g->character);
        pen = q.x[0] + static_cast<float>((g->width + 1) * scale);
        line = q.y[0];
        height = h;
    }
    return out.empty() ? std::string("\n  (nothing drawn)") : out;
}

// Checks that the record holds exactly these texts, drawn in this order, and nothing else. Returns
// an empty string on success, else what went wrong with the whole record for context.
inline std::string expect_texts(const std::vector<TextDraw>& expected) {
    std::size_t at = 0;
    for (const TextDraw& t : expected) {
        const long n = match_text(at, t.text, t.x, t.y, t.scale);
        if (n < 0) {
            return "expected \"" + t.text + "\" at (" + std::to_string(t.x) + "," + std::to_string(t.y) + ")x" +
                   std::to_string(t.scale) + " as quad " + std::to_string(at) + "; drawn:" + describe();
        }
        at += static_cast<std::size_t>(n);
    }
    if (at != quads().size()) {
        return std::to_string(quads().size() - at) + " quads drawn beyond the expected texts; drawn:" + describe();
    }
    return {};
}

} // namespace glrec
