// The drawing state survives a mode change made by a resize: the program starts, a resize event
// arrives (under Wine one comes right after start-up, and SDL on Windows makes a new GL context for
// every mode), and the next frame is still cleared to dark blue with the drawing state in place.
// The state is spoiled before the resize, so that a mode change that does not set it again fails
// here even where the GL context is kept.
#include "app/app.h"
#include "app/video.h"
#include "input/poll.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The colour buffer as 0xRRGGBB words, read before any swap.
std::vector<std::uint32_t> read_frame(unsigned w, unsigned h) {
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<std::uint32_t> out(std::size_t{w} * h);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = std::uint32_t{rgba[4 * i]} << 16 | std::uint32_t{rgba[4 * i + 1]} << 8 | rgba[4 * i + 2];
    }
    return out;
}

std::size_t pixels_not(const std::vector<std::uint32_t>& pixels, std::uint32_t colour) {
    std::size_t n = 0;
    for (std::uint32_t p : pixels) {
        n += p != colour ? 1 : 0;
    }
    return n;
}

void push_resize(int w, int h) {
    SDL_Event event{};
    event.type = SDL_VIDEORESIZE;
    event.resize.w = w;
    event.resize.h = h;
    ASSERT_EQ(SDL_PushEvent(&event), 0);
}

TEST(VideoClear, EveryModeChangeSetsTheClearColourAndDrawingStateAgain) {
    app_start();
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(pixels_not(read_frame(400, 240), 0x000033u), 0u) << "start-up clears to dark blue";

    struct Case {
        int w, h;
    };
    // The size Wine sends right after start, then a real change of size.
    for (const Case c : {Case{400, 240}, Case{320, 200}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();

        ASSERT_NO_FATAL_FAILURE(push_resize(c.w, c.h));
        ASSERT_FALSE(input_poll());
        ASSERT_EQ(screen_width, c.w);
        ASSERT_EQ(screen_height, c.h);

        glClear(GL_COLOR_BUFFER_BIT);
        const auto frame = read_frame(static_cast<unsigned>(c.w), static_cast<unsigned>(c.h));
        EXPECT_EQ(pixels_not(frame, 0x000033u), 0u) << "first pixel " << std::hex << frame[0];

        GLfloat clear[4] = {};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        EXPECT_FLOAT_EQ(clear[0], 0.0f);
        EXPECT_FLOAT_EQ(clear[1], 0.0f);
        EXPECT_FLOAT_EQ(clear[2], 0.2f);
        EXPECT_FLOAT_EQ(clear[3], 0.0f);
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
        GLint matrix_mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &matrix_mode);
        EXPECT_EQ(matrix_mode, GL_MODELVIEW);
        GLfloat projection[16] = {};
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
        EXPECT_FLOAT_EQ(projection[0], 2.0f / static_cast<float>(c.w)) << "pixel projection";
        EXPECT_FLOAT_EQ(projection[5], -2.0f / static_cast<float>(c.h));
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], c.w);
        EXPECT_EQ(viewport[3], c.h);

        // A whole pass draws the page over it; the background stays dark blue.
        ASSERT_TRUE(app_pass());
    }
}

} // namespace
