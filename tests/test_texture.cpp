// Texture nodes and quad drawing: the draw decision without GL, then uploads, releases and list
// unlinking on a real GL context (run under scripts/with-xvfb.sh).
#include "app/video.h"
#include "draw/texture.h"
#include "support/address_limit.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// texture_side

std::uint16_t reference_side(std::uint32_t side) {
    if (side > 16384) {
        return 32768;
    }
    return static_cast<std::uint16_t>(std::bit_ceil(side < 2 ? 2u : side));
}

TEST(TextureSide, RoundsUpToAPowerOfTwoFromTwoToThirtyTwoThousand) {
    const std::pair<std::uint16_t, std::uint16_t> cases[] = {
        {0, 2},    {1, 2},         {2, 2},         {3, 4},         {35, 64},       {64, 64},
        {65, 128}, {16384, 16384}, {16385, 32768}, {32768, 32768}, {32769, 32768}, {65535, 32768},
    };
    for (const auto& [side, expected] : cases) {
        EXPECT_EQ(texture_side(side), expected) << "side " << side;
    }
    for (std::uint32_t side = 0; side <= 0xFFFF; ++side) {
        ASSERT_EQ(texture_side(static_cast<std::uint16_t>(side)), reference_side(side)) << "side " << side;
    }
}

// ---------------------------------------------------------------------------------------------
// texture_plan

std::uint32_t pos(int x, int y) {
    return pack_pair(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
}

struct Rect {
    int a, b, c, d;
};

struct PlanCase {
    const char* what;
    int surface_w, surface_h;
    Rect src; // sx, sy, sw, sh
    Rect dst; // dx, dy, dw, dh
    bool draws;
    Rect quad;  // expected left, top, right, bottom vertex values (signed 16-bit)
    Rect edges; // expected source left, top, right (xe), bottom (ye)
};

// clang-format off
const PlanCase PLAN_CASES[] = {
    // w, h   source x,y,w,h   destination          draws  vertices l,t,r,b        edges l,t,r,b
    {"whole 64x35 surface",
     64,  35, {0, 0, 64, 35},   {10, 20, 64, 35},    true,  {10, 20, 74, 55},       {0, 0, 64, 35}},
    {"right edge clipped, destination shrunk",
     64,  35, {60, 0, 8, 7},    {0, 0, 16, 14},      true,  {0, 0, 8, 14},          {60, 0, 64, 7}},
    {"shrink rounds down (10 x 1 / 3)",
     64,  35, {63, 0, 3, 7},    {0, 0, 10, 7},       true,  {0, 0, 3, 7},           {63, 0, 64, 7}},
    {"bottom edge clipped",
     64,  35, {0, 28, 4, 14},   {5, 6, 8, 28},       true,  {5, 6, 13, 20},         {0, 28, 4, 35}},
    {"both edges clipped",
     10,  10, {8, 9, 4, 3},     {0, 0, 40, 30},      true,  {0, 0, 20, 10},         {8, 9, 10, 10}},
    {"negative source x is not clipped",
     128, 8,  {-4, 0, 8, 8},    {0, 0, 8, 8},        true,  {0, 0, 8, 8},           {-4, 0, 4, 8}},
    {"negative source y is not clipped",
     8,   8,  {0, -3, 8, 5},    {0, 0, 8, 5},        true,  {0, 0, 8, 5},           {0, -3, 8, 2}},
    {"source wholly left of the surface",
     8,   8,  {-10, -9, 4, 3},  {0, 0, 4, 3},        true,  {0, 0, 4, 3},           {-10, -9, -6, -6}},
    {"negative source clipped on the right",
     10,  4,  {-5, 0, 20, 4},   {0, 0, 40, 4},       true,  {0, 0, 30, 4},          {-5, 0, 10, 4}},
    {"32-bit product: 65535 x 64 / 65535",
     64,  64, {0, 0, 65535, 8}, {0, 0, 65535, 8},    true,  {0, 0, 64, 8},          {0, 0, 64, 8}},
    {"destination width 0: no area",
     64,  35, {0, 0, 4, 7},     {9, 9, 0, 14},       true,  {9, 9, 9, 23},          {0, 0, 4, 7}},
    {"vertex sums wrap to 16 bits",
     64,  35, {0, 0, 4, 7},     {-6, 32760, 10, 20}, true,  {-6, 32760, 4, -32756}, {0, 0, 4, 7}},
    {"negative destination",
     64,  35, {0, 0, 4, 7},     {-100, -50, 8, 14},  true,  {-100, -50, -92, -36},  {0, 0, 4, 7}},
    {"source x at the width",
     64,  35, {64, 0, 4, 7},    {0, 0, 8, 14},       false, {},                     {}},
    {"source x beyond the width",
     64,  35, {200, 0, 4, 7},   {0, 0, 8, 14},       false, {},                     {}},
    {"source width 0",
     64,  35, {0, 0, 0, 7},     {0, 0, 8, 14},       false, {},                     {}},
    {"source y at the height",
     64,  35, {0, 35, 4, 7},    {0, 0, 8, 14},       false, {},                     {}},
    {"source height 0",
     64,  35, {0, 0, 4, 0},     {0, 0, 8, 14},       false, {},                     {}},
    {"empty surface",
     0,   0,  {0, 0, 4, 4},     {0, 0, 8, 8},        false, {},                     {}},
};
// clang-format on

TEST(TexturePlan, EarlyExitsClipsAndVertices) {
    for (const PlanCase& c : PLAN_CASES) {
        SCOPED_TRACE(c.what);
        const QuadPlan plan = texture_plan(c.surface_w, c.surface_h, pos(c.src.a, c.src.b), pos(c.src.c, c.src.d),
                                           pos(c.dst.a, c.dst.b), pos(c.dst.c, c.dst.d));
        ASSERT_EQ(plan.draws, c.draws);
        if (!c.draws) {
            continue;
        }
        const Rect& q = c.quad;
        const int expected[8] = {q.a, q.b, q.c, q.b, q.c, q.d, q.a, q.d};
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(plan.vertices[i], expected[i]) << "vertex value " << i;
        }
        EXPECT_EQ(plan.src_left, c.edges.a);
        EXPECT_EQ(plan.src_top, c.edges.b);
        EXPECT_EQ(plan.src_right, c.edges.c);
        EXPECT_EQ(plan.src_bottom, c.edges.d);
    }
}

TEST(TexturePlan, TextureCoordinatesDivideByTheTextureSize) {
    struct Case {
        const char* what;
        int surface_w, surface_h, sx, sy, sw, sh;
        std::uint16_t tex_w, tex_h;
        float left, top, right, bottom;
    };
    const Case cases[] = {
        {"64x35 whole", 64, 35, 0, 0, 64, 35, 64, 64, 0.0f, 0.0f, 1.0f, 0.546875f},
        {"right clip reaches 64 / 64", 64, 35, 60, 0, 8, 7, 64, 64, 60 / 64.0f, 0.0f, 1.0f, 7 / 64.0f},
        {"bottom clip reaches 35 / 64", 64, 35, 0, 28, 4, 14, 64, 64, 0.0f, 28 / 64.0f, 4 / 64.0f, 35 / 64.0f},
        {"negative left", 128, 8, -4, 0, 8, 8, 128, 8, -4 / 128.0f, 0.0f, 4 / 128.0f, 1.0f},
        {"1x1 surface in a 2x2 texture", 1, 1, 0, 0, 1, 1, 2, 2, 0.0f, 0.0f, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QuadPlan plan = texture_plan(c.surface_w, c.surface_h, pos(c.sx, c.sy), pos(c.sw, c.sh), 0, pos(8, 8));
        ASSERT_TRUE(plan.draws);
        float coords[8];
        texture_plan_coords(plan, c.tex_w, c.tex_h, coords);
        const float expected[8] = {c.left, c.top, c.right, c.top, c.right, c.bottom, c.left, c.bottom};
        for (int i = 0; i < 8; ++i) {
            EXPECT_FLOAT_EQ(coords[i], expected[i]) << "coordinate " << i;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// On a real GL context

class TextureGl : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        video_set_mode(400, 240, VIDEO_WINDOW);
    }

    void SetUp() override {
        ASSERT_EQ(texture_nodes, nullptr) << "an earlier test left nodes behind";
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3f(1, 1, 1);
    }

    void TearDown() override {
        while (texture_nodes != nullptr) {
            texture_node_free(texture_nodes);
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
};

constexpr std::uint8_t KEY[3] = {255, 0, 255};

// A 5x3 32-bit surface without alpha, every pixel its own colour except (1, 1), which holds the
// colour key.
SDL_Surface* keyed_surface() {
    SDL_Surface* s = SDL_CreateRGBSurface(0, 5, 3, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            const bool keyed = x == 1 && y == 1;
            const Uint32 pixel =
                keyed ? SDL_MapRGB(s->format, KEY[0], KEY[1], KEY[2])
                      : SDL_MapRGB(s->format, static_cast<Uint8>(40 * x + 10), static_cast<Uint8>(60 * y + 5), 200);
            static_cast<Uint32*>(s->pixels)[y * (s->pitch / 4) + x] = pixel;
        }
    }
    SDL_SetColorKey(s, SDL_SRCCOLORKEY, SDL_MapRGB(s->format, KEY[0], KEY[1], KEY[2]));
    return s;
}

struct TexImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    const std::uint8_t* at(int x, int y) const { return &rgba[static_cast<std::size_t>((y * width + x) * 4)]; }
};

TexImage read_texture(std::uint32_t name) {
    TexImage image;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &image.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &image.height);
    image.rgba.assign(static_cast<std::size_t>(image.width * image.height * 4), 0xAB);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
    return image;
}

// The frame drawn so far (before any swap), as RGB bytes with row 0 at the top of the window.
std::vector<std::uint8_t> read_screen() {
    glFinish();
    std::vector<std::uint8_t> bottom_up(400 * 240 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 400, 240, GL_RGB, GL_UNSIGNED_BYTE, bottom_up.data());
    std::vector<std::uint8_t> top_down(bottom_up.size());
    for (int y = 0; y < 240; ++y) {
        std::copy_n(&bottom_up[static_cast<std::size_t>((239 - y) * 400 * 3)], 400 * 3,
                    &top_down[static_cast<std::size_t>(y * 400 * 3)]);
    }
    return top_down;
}

void draw_whole(TextureNode* node, int x = 0, int y = 0) {
    const auto w = static_cast<std::uint16_t>(node->surface->w);
    const auto h = static_cast<std::uint16_t>(node->surface->h);
    texture_draw(node, 0, pack_pair(w, h), pos(x, y), pack_pair(w, h));
}

TEST_F(TextureGl, UploadHoldsTheSurfaceAsRgbaInTheTopLeftCornerOfAPowerOfTwoTexture) {
    TextureNode* node = texture_node_new(keyed_surface());
    EXPECT_EQ(node->texture, 0u);
    draw_whole(node);
    ASSERT_NE(node->texture, 0u);
    EXPECT_EQ(node->tex_width, 8);
    EXPECT_EQ(node->tex_height, 4);

    const TexImage image = read_texture(node->texture);
    ASSERT_EQ(image.width, 8);
    ASSERT_EQ(image.height, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            SCOPED_TRACE(testing::Message() << "texel (" << x << ", " << y << ")");
            const std::uint8_t* p = image.at(x, y);
            std::uint8_t expected[4] = {0, 0, 0, 0}; // padding and the keyed pixel
            if (x < 5 && y < 3 && !(x == 1 && y == 1)) {
                expected[0] = static_cast<std::uint8_t>(40 * x + 10);
                expected[1] = static_cast<std::uint8_t>(60 * y + 5);
                expected[2] = 200;
                expected[3] = 255;
            }
            EXPECT_EQ(std::vector<std::uint8_t>(p, p + 4), std::vector<std::uint8_t>(expected, expected + 4));
        }
    }
    // Nearest filtering, so that pixel art stays sharp.
    GLint min_filter = 0;
    GLint mag_filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
    EXPECT_EQ(min_filter, GL_NEAREST);
    EXPECT_EQ(mag_filter, GL_NEAREST);
}

// Drawing changes no GL state but the texture binding: an upload keeps the unpack alignment the
// program had, and its rows (four bytes a pixel, power-of-two widths) read right under any of them.
TEST_F(TextureGl, UploadLeavesTheUnpackAlignmentAsItFoundIt) {
    for (GLint alignment : {1, 2, 4, 8}) {
        SCOPED_TRACE(testing::Message() << "alignment " << alignment);
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        TextureNode* node = texture_node_new(keyed_surface());
        draw_whole(node);
        ASSERT_NE(node->texture, 0u);
        GLint after = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &after);
        EXPECT_EQ(after, alignment);
        const TexImage image = read_texture(node->texture);
        ASSERT_EQ(image.width, 8);
        EXPECT_EQ(image.at(4, 2)[0], 40 * 4 + 10);
        EXPECT_EQ(image.at(4, 2)[1], 60 * 2 + 5);
        EXPECT_EQ(image.at(5, 2)[3], 0) << "padding right of the surface";
        texture_node_free(node);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

TEST_F(TextureGl, OneByOneSurfaceGetsATwoByTwoTexture) {
    SDL_Surface* s = SDL_CreateRGBSurface(0, 1, 1, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    static_cast<Uint32*>(s->pixels)[0] = SDL_MapRGB(s->format, 1, 2, 3);
    TextureNode* node = texture_node_new(s);
    draw_whole(node);
    const TexImage image = read_texture(node->texture);
    ASSERT_EQ(image.width, 2);
    ASSERT_EQ(image.height, 2);
    const std::vector<std::uint8_t> expected = {1, 2, 3, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(image.rgba, expected);
}

TEST_F(TextureGl, EarlyExitsDrawNothingAndMakeNoTexture) {
    TextureNode* node = texture_node_new(keyed_surface());
    const std::uint32_t dst_size = pack_pair(40, 40);
    const std::pair<std::uint32_t, std::uint32_t> exits[] = {
        {pos(5, 0), pack_pair(2, 2)}, // x at the width
        {pos(0, 0), pack_pair(0, 2)}, // no width
        {pos(0, 3), pack_pair(2, 2)}, // y at the height
        {pos(0, 0), pack_pair(2, 0)}, // no height
    };
    for (const auto& [src_pos, src_size] : exits) {
        texture_draw(node, src_pos, src_size, pos(10, 10), dst_size);
        EXPECT_EQ(node->texture, 0u);
    }
    const std::vector<std::uint8_t> screen = read_screen();
    EXPECT_EQ(std::count(screen.begin(), screen.end(), 0), static_cast<std::ptrdiff_t>(screen.size()));
}

// The clip seen on the screen: the bottom-right 2x2 of a 4x4 surface, asked for as 4x4 at twice
// the size, comes out as a 4x4 block with each source pixel 2x2 and nothing drawn past it.
TEST_F(TextureGl, ClippedSourceIsDrawnStretchedIntoTheShrunkDestination) {
    SDL_Surface* s = SDL_CreateRGBSurface(0, 4, 4, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            static_cast<Uint32*>(s->pixels)[y * (s->pitch / 4) + x] =
                SDL_MapRGB(s->format, static_cast<Uint8>(50 * x + 50), static_cast<Uint8>(50 * y + 50), 7);
        }
    }
    TextureNode* node = texture_node_new(s);
    texture_draw(node, pos(2, 2), pack_pair(4, 4), pos(30, 40), pack_pair(8, 8));
    const std::vector<std::uint8_t> screen = read_screen();
    for (int y = 36; y < 52; ++y) {
        for (int x = 26; x < 42; ++x) {
            SCOPED_TRACE(testing::Message() << "pixel (" << x << ", " << y << ")");
            const std::uint8_t* p = &screen[static_cast<std::size_t>((y * 400 + x) * 3)];
            const bool inside = x >= 30 && x < 34 && y >= 40 && y < 44;
            const int sx = 2 + (x - 30) / 2;
            const int sy = 2 + (y - 40) / 2;
            EXPECT_EQ(p[0], inside ? 50 * sx + 50 : 0);
            EXPECT_EQ(p[1], inside ? 50 * sy + 50 : 0);
            EXPECT_EQ(p[2], inside ? 7 : 0);
        }
    }
}

// A coloured texture comes out on the screen in its own colours whatever the surface's depth and
// masks, on either byte order: SDL lays a pixel's channels out as a native word, the upload reads
// bytes. Each case is a row of two colours whose channels all differ and, for a format with alpha,
// a white pixel with alpha 0 that must leave the black background as it is.
struct ColourFormat {
    const char* what;
    int depth;
    Uint32 red, green, blue, alpha; // masks as SDL_CreateRGBSurface takes them
};

constexpr std::uint8_t COLOURS[3][4] = {{10, 5, 200, 255}, {200, 120, 40, 255}, {255, 255, 255, 0}};

// The row as a surface of the format, each pixel written by SDL itself (SDL_FillRect) so that its
// bytes are what SDL means by the colour on this machine.
int row_width(const ColourFormat& format) {
    return format.alpha != 0 ? 3 : 2;
}

SDL_Surface* coloured_row(const ColourFormat& format) {
    const int width = row_width(format);
    SDL_Surface* s =
        SDL_CreateRGBSurface(0, width, 1, format.depth, format.red, format.green, format.blue, format.alpha);
    if (s == nullptr) {
        return nullptr;
    }
    if (format.depth == 8) {
        SDL_Color palette[3];
        for (int i = 0; i < 3; ++i) {
            palette[i] = SDL_Color{COLOURS[i][0], COLOURS[i][1], COLOURS[i][2], 0};
        }
        SDL_SetColors(s, palette, 0, 3);
    }
    for (int x = 0; x < width; ++x) {
        SDL_Rect at = {static_cast<Sint16>(x), 0, 1, 1};
        const std::uint8_t* c = COLOURS[x];
        SDL_FillRect(s, &at, format.depth == 8 ? static_cast<Uint32>(x) : SDL_MapRGBA(s->format, c[0], c[1], c[2], c[3]));
    }
    // Copied to the staging surface with its alpha, not blended onto it.
    SDL_SetAlpha(s, 0, SDL_ALPHA_OPAQUE);
    return s;
}

TEST_F(TextureGl, ColouredTexturesAreDrawnInTheirOwnColoursFromEveryPixelFormat) {
    // clang-format off
    const ColourFormat formats[] = {
        {"32 bits, alpha in the high byte", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
        {"32 bits, alpha in the low byte",  32, 0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF},
        {"32 bits, red in the low byte",    32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000},
        {"32 bits without alpha",           32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0},
        {"24 bits",                         24, 0xFF0000,   0x00FF00,   0x0000FF,   0},
        {"8 bits with a palette",           8,  0,          0,          0,          0},
    };
    // clang-format on
    for (const ColourFormat& format : formats) {
        SCOPED_TRACE(format.what);
        glClear(GL_COLOR_BUFFER_BIT);
        SDL_Surface* s = coloured_row(format);
        ASSERT_NE(s, nullptr) << SDL_GetError();
        TextureNode* node = texture_node_new(s);
        const auto width = static_cast<std::uint16_t>(row_width(format));
        texture_draw(node, 0, pack_pair(width, 1), pos(20, 30), pack_pair(static_cast<std::uint16_t>(2 * width), 2));
        const std::vector<std::uint8_t> screen = read_screen();
        // One pixel past the row too: the texture's padding is transparent.
        for (int x = 0; x <= width; ++x) {
            const std::uint8_t* want = COLOURS[x % 3];
            const std::uint8_t* got = &screen[static_cast<std::size_t>((31 * 400 + 20 + 2 * x) * 3)];
            const std::vector<int> expected =
                x < width && want[3] == 255 ? std::vector<int>{want[0], want[1], want[2]} : std::vector<int>{0, 0, 0};
            EXPECT_EQ((std::vector<int>{got[0], got[1], got[2]}), expected) << "pixel " << x;
        }
        texture_node_free(node);
    }
}

TEST_F(TextureGl, ReleaseAllDropsEveryTextureAndTheNextDrawUploadsTheSurfaceAgain) {
    TextureNode* drawn = texture_node_new(keyed_surface());
    TextureNode* idle = texture_node_new(keyed_surface()); // never drawn: its name 0 is passed too
    draw_whole(drawn);
    const std::uint32_t first = drawn->texture;
    ASSERT_NE(first, 0u);

    // The texture is a snapshot: a change to the surface is not seen until it is made again.
    Uint32* pixels = static_cast<Uint32*>(drawn->surface->pixels);
    pixels[0] = SDL_MapRGB(drawn->surface->format, 9, 8, 7);
    draw_whole(drawn);
    EXPECT_EQ(drawn->texture, first);
    EXPECT_EQ(read_texture(first).at(0, 0)[0], 10);

    textures_release_all();
    EXPECT_EQ(drawn->texture, 0u);
    EXPECT_EQ(idle->texture, 0u);
    EXPECT_FALSE(glIsTexture(first));

    draw_whole(drawn);
    ASSERT_NE(drawn->texture, 0u);
    const TexImage again = read_texture(drawn->texture);
    EXPECT_EQ(std::vector<std::uint8_t>(again.at(0, 0), again.at(0, 0) + 4), (std::vector<std::uint8_t>{9, 8, 7, 255}));
    EXPECT_EQ(again.at(1, 1)[3], 0); // still keyed
}

TEST_F(TextureGl, ReleaseAllOnAnEmptyListDoesNothing) {
    ASSERT_EQ(texture_nodes, nullptr);
    textures_release_all();
    EXPECT_EQ(texture_nodes, nullptr);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureGl, UnloadKeepsTheNodeAndItsSurface) {
    TextureNode* node = texture_node_new(keyed_surface());
    SDL_Surface* surface = node->surface;
    EXPECT_EQ(texture_node_unload(node), surface); // no texture yet: nothing to delete
    draw_whole(node);
    const std::uint32_t name = node->texture;
    ASSERT_NE(name, 0u);
    EXPECT_EQ(texture_node_unload(node), surface);
    EXPECT_EQ(node->texture, 0u);
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_EQ(texture_nodes, node);
    EXPECT_EQ(node->surface, surface);
    draw_whole(node);
    EXPECT_NE(node->texture, 0u);
}

std::vector<TextureNode*> list_nodes() {
    std::vector<TextureNode*> nodes;
    for (TextureNode* n = texture_nodes; n != nullptr; n = n->next) {
        nodes.push_back(n);
    }
    return nodes;
}

TEST_F(TextureGl, NewNodesGoAtTheHeadAndFreeUnlinksFromAnyPlace) {
    TextureNode* a = texture_node_new(keyed_surface());
    TextureNode* b = texture_node_new(keyed_surface());
    TextureNode* c = texture_node_new(keyed_surface());
    TextureNode* d = texture_node_new(keyed_surface());
    ASSERT_EQ(list_nodes(), (std::vector<TextureNode*>{d, c, b, a}));

    draw_whole(b);
    const std::uint32_t b_name = b->texture;
    ASSERT_NE(b_name, 0u);
    texture_node_free(b); // middle
    EXPECT_EQ(list_nodes(), (std::vector<TextureNode*>{d, c, a}));
    EXPECT_FALSE(glIsTexture(b_name));

    texture_node_free(d); // head
    EXPECT_EQ(list_nodes(), (std::vector<TextureNode*>{c, a}));
    texture_node_free(a); // tail
    EXPECT_EQ(list_nodes(), (std::vector<TextureNode*>{c}));
    texture_node_free(c); // the only one
    EXPECT_EQ(texture_nodes, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Images that cannot become a texture end the program with a reason. Each runs in a fresh process
// (the child sets up its own window) and without DISPLAY, so that no error box waits for a click.

using TextureGlDeathTest = TextureGl;

SDL_Surface* strip(int w, int h) {
    return SDL_CreateRGBSurface(0, w, h, 8, 0, 0, 0, 0);
}

TEST_F(TextureGlDeathTest, SideAboveTheGlLimitEndsTheProgramAtUpload) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    if (largest >= 32768) {
        GTEST_SKIP() << "this OpenGL takes every side up to 32768";
    }
    TextureNode* node = texture_node_new(strip(1, largest + 1));
    EXPECT_EXIT(
        {
            ::unsetenv("DISPLAY");
            draw_whole(node);
        },
        testing::ExitedWithCode(255), testing::HasSubstr("at most " + std::to_string(largest) + " pixels"));
    // The limit is checked only when a texture is to be made: nodes may hold such surfaces.
    texture_draw(node, 0, 0, 0, 0);
    EXPECT_EQ(node->texture, 0u);
}

TEST_F(TextureGlDeathTest, SideAboveThirtyTwoThousandEndsTheProgramAtUpload) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TextureNode* node = texture_node_new(strip(2, 32769));
    EXPECT_EXIT(
        {
            ::unsetenv("DISPLAY");
            texture_draw(node, 0, pack_pair(1, 1), 0, pack_pair(1, 1));
        },
        testing::ExitedWithCode(255), testing::HasSubstr("2x32769 image: no side may exceed 32768"));
}

std::size_t virtual_size() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) {
            return std::stoul(line.substr(7)) * 1024;
        }
    }
    return 0;
}

// Leaves `spare` bytes of address space above what the process uses now (exits with 3 if it
// cannot).
void limit_address_space(std::size_t spare) {
    const std::size_t used = virtual_size();
    const rlimit limit = {.rlim_cur = used + spare, .rlim_max = used + spare};
    if (used == 0 || setrlimit(RLIMIT_AS, &limit) != 0) {
        std::_Exit(3);
    }
}

TEST_F(TextureGlDeathTest, StagingSurfaceThatCannotBeAllocatedEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!address_limit::holds()) {
        GTEST_SKIP() << "this machine ignores an address-space limit (an emulator?): the staging surface cannot be "
                        "made to fail";
    }
    // An 8192x8192 texture needs a 256 MB staging surface; the address space allows 64 MB more.
    TextureNode* node = texture_node_new(strip(8192, 8192));
    EXPECT_EXIT(
        {
            ::unsetenv("DISPLAY");
            limit_address_space(64u << 20);
            draw_whole(node);
        },
        testing::ExitedWithCode(255), testing::HasSubstr("Cannot make a 8192x8192 staging surface"));
}

} // namespace
