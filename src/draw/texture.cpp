#include "draw/texture.h"

#include "app/fatal.h"

#include <SDL_opengl.h>
#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <iterator>
#include <new>

TextureNode* texture_nodes = nullptr;

namespace {

// The largest side a texture can have; a surface side above it has no power of two to round up to.
constexpr std::int32_t LARGEST_SIDE = 32768;

constexpr std::uint16_t low_half(std::uint32_t word) {
    return static_cast<std::uint16_t>(word);
}
constexpr std::uint16_t high_half(std::uint32_t word) {
    return static_cast<std::uint16_t>(word >> 16);
}
constexpr std::uint16_t wrap16(std::uint32_t value) {
    return static_cast<std::uint16_t>(value);
}
constexpr std::int16_t as_signed(std::uint16_t value) {
    return static_cast<std::int16_t>(value);
}

// A destination extent shrunk in the ratio of the clipped source extent to the requested one:
// 32-bit product, rounded down, kept to 16 bits.
constexpr std::uint16_t shrink(std::uint16_t extent, std::uint16_t clipped, std::uint16_t requested) {
    return wrap16(static_cast<std::uint32_t>(extent) * clipped / requested);
}

// The staging surface's masks, which SDL applies to each pixel as a native 32-bit word: the ones
// that lay the pixel's bytes in memory as red, green, blue, alpha, which is what the upload's
// GL_RGBA and GL_UNSIGNED_BYTE read. On a little-endian machine red is the word's low byte, on a
// big-endian one its high byte.
struct ChannelMasks {
    std::uint32_t red, green, blue, alpha;
};
constexpr ChannelMasks RGBA_BYTES = SDL_BYTEORDER == SDL_BIG_ENDIAN
                                        ? ChannelMasks{0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}
                                        : ChannelMasks{0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};

// Makes the node's GL texture from its surface: RGBA bytes in the top-left corner of a
// power-of-two texture, the rest (and colour-keyed pixels) transparent black.
void texture_make(TextureNode* node) {
    SDL_Surface* surface = node->surface;
    if (surface->w > LARGEST_SIDE || surface->h > LARGEST_SIDE) {
        fatal_error("Cannot make a texture of a %dx%d image: no side may exceed %d pixels", surface->w, surface->h,
                    static_cast<int>(LARGEST_SIDE));
    }
    const std::uint16_t height = texture_side(static_cast<std::uint16_t>(surface->h));
    const std::uint16_t width = texture_side(static_cast<std::uint16_t>(surface->w));
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    if (width > largest || height > largest) {
        fatal_error("Cannot make a %ux%u texture for a %dx%d image: this OpenGL allows at most %d pixels "
                    "a side",
                    static_cast<unsigned>(width), static_cast<unsigned>(height), surface->w, surface->h,
                    static_cast<int>(largest));
    }

    GLuint name = 0;
    glGenTextures(1, &name);
    node->texture = name;
    glBindTexture(GL_TEXTURE_2D, name);

    SDL_Surface* staging = SDL_CreateRGBSurface(0, width, height, 32, RGBA_BYTES.red, RGBA_BYTES.green,
                                                 RGBA_BYTES.blue, RGBA_BYTES.alpha);
    if (staging == nullptr) {
        fatal_error("Cannot make a %ux%u staging surface for a texture: %s", static_cast<unsigned>(width),
                    static_cast<unsigned>(height), SDL_GetError());
    }
    // Rows are uploaded back to back, so they must have no padding. Four bytes a pixel make every row
    // a multiple of four bytes, which is what GL's default unpack alignment reads: the upload leaves
    // the pixel-store state as it found it.
    assert(staging->pitch == 4 * staging->w);
    SDL_UpperBlit(surface, nullptr, staging, nullptr);
    node->tex_width = static_cast<std::uint16_t>(staging->w);
    node->tex_height = static_cast<std::uint16_t>(staging->h);

    glTexImage2D(GL_TEXTURE_2D, 0, 4, staging->w, staging->h, 0, GL_RGBA, GL_UNSIGNED_BYTE, staging->pixels);
    SDL_FreeSurface(staging);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

} // namespace

std::uint16_t texture_side(std::uint16_t side) {
    std::uint32_t candidate = 2;
    while (candidate < side && candidate < 16384) {
        candidate *= 2;
    }
    return candidate < side ? std::uint16_t{32768} : static_cast<std::uint16_t>(candidate);
}

namespace {

// Inlined into texture_draw, which runs once per glyph: the exported functions below are the same
// decisions for tests and tools.
[[gnu::always_inline]] inline QuadPlan plan_quad(std::int32_t surface_width, std::int32_t surface_height,
                                                 std::uint32_t src_pos, std::uint32_t src_size, std::uint32_t dst_pos,
                                                 std::uint32_t dst_size) {
    const std::int16_t sx = as_signed(low_half(src_pos));
    const std::int16_t sy = as_signed(high_half(src_pos));
    const std::uint16_t sw = low_half(src_size);
    const std::uint16_t sh = high_half(src_size);
    const std::uint16_t dx = low_half(dst_pos);
    const std::uint16_t dy = high_half(dst_pos);
    std::uint16_t dw = low_half(dst_size);
    std::uint16_t dh = high_half(dst_size);

    if (sx >= surface_width || sw == 0 || sy >= surface_height || sh == 0) {
        return QuadPlan{};
    }
    std::int32_t xe = sx + sw;
    if (xe > surface_width) {
        const std::uint16_t cw = wrap16(static_cast<std::uint32_t>(surface_width - sx));
        dw = shrink(dw, cw, sw);
        xe = sx + cw;
    }
    std::int32_t ye = sy + sh;
    if (ye > surface_height) {
        const std::uint16_t ch = wrap16(static_cast<std::uint32_t>(surface_height - sy));
        dh = shrink(dh, ch, sh);
        ye = sy + ch;
    }

    const std::int16_t left = as_signed(dx);
    const std::int16_t top = as_signed(dy);
    const std::int16_t right = as_signed(wrap16(std::uint32_t{dx} + dw));
    const std::int16_t bottom = as_signed(wrap16(std::uint32_t{dy} + dh));
    return QuadPlan{
        .draws = true,
        .vertices = {left, top, right, top, right, bottom, left, bottom},
        .src_left = sx,
        .src_top = sy,
        .src_right = xe,
        .src_bottom = ye,
    };
}

[[gnu::always_inline]] inline void plan_coords(const QuadPlan& plan, std::uint16_t tex_width, std::uint16_t tex_height,
                                               float coords[8]) {
    const float width = tex_width;
    const float height = tex_height;
    const float left = static_cast<float>(plan.src_left) / width;
    const float top = static_cast<float>(plan.src_top) / height;
    const float right = static_cast<float>(plan.src_right) / width;
    const float bottom = static_cast<float>(plan.src_bottom) / height;
    const float corners[8] = {left, top, right, top, right, bottom, left, bottom};
    for (int i = 0; i < 8; ++i) {
        coords[i] = corners[i];
    }
}

// The client arrays of every quad. Rule: array pointers stay stable from draw to draw. Each call
// refills these two arrays and hands GL the same two addresses, so the driver finds its array
// bindings unchanged and does not re-examine them at the draw; with new addresses that costs it about
// 875 instructions per draw, several times the program's own work for a glyph (arrays on the stack
// would move with the caller's depth). GL reads them only inside glDrawArrays, and only the thread
// that owns the context draws.
GLshort quad_vertices[8];
GLfloat quad_coords[8];

} // namespace

QuadPlan texture_plan(std::int32_t surface_width, std::int32_t surface_height, std::uint32_t src_pos,
                      std::uint32_t src_size, std::uint32_t dst_pos, std::uint32_t dst_size) {
    return plan_quad(surface_width, surface_height, src_pos, src_size, dst_pos, dst_size);
}

void texture_plan_coords(const QuadPlan& plan, std::uint16_t tex_width, std::uint16_t tex_height, float coords[8]) {
    plan_coords(plan, tex_width, tex_height, coords);
}

TextureNode* texture_node_new(SDL_Surface* surface) {
    TextureNode* node = new (std::nothrow) TextureNode{
        .next = texture_nodes,
        .surface = surface,
        .texture = 0,
        .tex_width = 0,
        .tex_height = 0,
    };
    if (node == nullptr) {
        fatal_error("Out of memory: cannot allocate a texture node");
    }
    texture_nodes = node;
    return node;
}

void texture_draw(TextureNode* node, std::uint32_t src_pos, std::uint32_t src_size, std::uint32_t dst_pos,
                  std::uint32_t dst_size) {
    const QuadPlan plan = plan_quad(node->surface->w, node->surface->h, src_pos, src_size, dst_pos, dst_size);
    if (!plan.draws) {
        return;
    }
    if (node->texture == 0) {
        texture_make(node);
    }
    std::copy(std::begin(plan.vertices), std::end(plan.vertices), quad_vertices);
    plan_coords(plan, node->tex_width, node->tex_height, quad_coords);
    glVertexPointer(2, GL_SHORT, 0, quad_vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, quad_coords);
    glBindTexture(GL_TEXTURE_2D, node->texture);
    glDrawArrays(GL_QUADS, 0, 4);
}

void textures_release_all() {
    std::size_t count = 0;
    for (const TextureNode* node = texture_nodes; node != nullptr; node = node->next) {
        ++count;
    }
    // With no node this asks for 0 bytes, and a null answer to that is no failure.
    auto* names = static_cast<GLuint*>(std::malloc(count * sizeof(GLuint)));
    if (names == nullptr && count != 0) {
        fatal_error("Out of memory: cannot allocate the names of %zu textures to release", count);
    }
    std::size_t i = 0;
    for (TextureNode* node = texture_nodes; node != nullptr; node = node->next) {
        names[i++] = node->texture;
        node->texture = 0;
    }
    glDeleteTextures(static_cast<GLsizei>(count), names);
    std::free(names);
}

SDL_Surface* texture_node_unload(TextureNode* node) {
    if (node->texture != 0) {
        const GLuint name = node->texture;
        glDeleteTextures(1, &name);
        node->texture = 0;
    }
    return node->surface;
}

void texture_node_free(TextureNode* node) {
    if (node->texture != 0) {
        const GLuint name = node->texture;
        node->texture = 0;
        glDeleteTextures(1, &name);
    }
    SDL_FreeSurface(node->surface);
    node->surface = nullptr;

    if (texture_nodes == node) {
        texture_nodes = node->next;
    } else {
        TextureNode* before = texture_nodes;
        while (before != nullptr && before->next != node) {
            before = before->next;
        }
        assert(before != nullptr && "texture_node_free: the node is not in texture_nodes");
        if (before != nullptr) {
            before->next = node->next;
        }
    }
    delete node;
}
