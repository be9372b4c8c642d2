// The real loop pass (app_pass) after the real start-up, on its own window: what the pass does
// after the drawing, the frame-rate clock and the copy of the action bits, checked through the
// pass itself rather than by repeating its steps (run under scripts/with-xvfb.sh).
#include "app/app.h"
#include "forms/form.h"
#include "input/bindings.h"

#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// While `clock_on`, every SDL_GetTicks call of the program returns the next value of a clock that
// moves on by `clock_step` at each reading, and the readings are kept in order.
bool clock_on = false;
Uint32 clock_now = 0;
Uint32 clock_step = 0;
std::vector<Uint32> readings;

} // namespace

extern "C" Uint32 SDL_GetTicks(void) {
    if (clock_on) {
        const Uint32 reading = clock_now;
        clock_now += clock_step;
        readings.push_back(reading);
        return reading;
    }
    using Fn = Uint32 (*)(void);
    static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "SDL_GetTicks"));
    return real();
}

namespace {

FormItem five_buttons[] = {
    {.kind = ITEM_BUTTON, .label = "One"},   {.kind = ITEM_BUTTON, .label = "Two"},
    {.kind = ITEM_BUTTON, .label = "Three"}, {.kind = ITEM_BUTTON, .label = "Four"},
    {.kind = ITEM_BUTTON, .label = "Five"},  {.kind = ITEM_END},
};

class LoopPass : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { app_start(); }
    static void TearDownTestSuite() { app_shutdown(); }

    void SetUp() override {
        SDL_Event stale;
        while (SDL_PollEvent(&stale) != 0) {
        }
        actions_down = actions_prev = 0;
        form_open(five_buttons);
    }
    void TearDown() override {
        clock_on = false;
        readings.clear();
    }

    static void push_axis(std::uint8_t axis, Sint16 value) {
        SDL_Event event{};
        event.type = SDL_JOYAXISMOTION;
        event.jaxis.which = 0;
        event.jaxis.axis = axis;
        event.jaxis.value = value;
        ASSERT_EQ(SDL_PushEvent(&event), 0);
    }
};

// The figure is the passes divided by the seconds of the pass's first reading; the new base is a
// second reading taken after that, so the time the update itself takes counts towards the next
// figure. A pass that does not update the figure takes no second reading.
TEST_F(LoopPass, TheNewClockBaseIsASecondReadingAfterTheUpdate) {
    app_frame_rate = FrameRate{.frames = 59, .tick_base = 0, .figure = 0.0f};
    readings.clear();
    clock_now = 1000;
    clock_step = 7;
    clock_on = true;
    ASSERT_TRUE(app_pass());
    clock_on = false;

    ASSERT_GE(readings.size(), 2u);
    const Uint32 measured = readings[readings.size() - 2];
    EXPECT_EQ(app_frame_rate.tick_base, readings.back());
    EXPECT_EQ(app_frame_rate.tick_base, measured + 7) << "the reading right after the one measured";
    const double seconds = static_cast<double>(static_cast<float>(measured)) / 1000.0;
    EXPECT_FLOAT_EQ(app_frame_rate.figure, static_cast<float>(60.0 / seconds));
    EXPECT_EQ(app_frame_rate.frames, 0);

    // 999 ms later by the clock: no update, no second reading, the base stays.
    const Uint32 base = app_frame_rate.tick_base;
    const std::size_t updating_reads = readings.size();
    readings.clear();
    clock_now = base + 999;
    clock_step = 0;
    clock_on = true;
    ASSERT_TRUE(app_pass());
    clock_on = false;
    EXPECT_EQ(readings.size(), updating_reads - 1);
    EXPECT_EQ(app_frame_rate.tick_base, base);
    EXPECT_EQ(app_frame_rate.frames, 1);
}

// Every pass ends with actions_prev = actions_down, so a stick held over many passes is newly pushed
// in the first of them only, and the focus moves once; pushed again after a release, it moves again.
TEST_F(LoopPass, AStickHeldOverSeveralPassesMovesTheFocusOnce) {
    const std::uint32_t down_bit = 1u << 1; // "down": axis 1 of joystick 0 pushed towards positive values
    push_axis(1, 32767);
    for (int pass = 0; pass < 4; ++pass) {
        ASSERT_TRUE(app_pass());
        EXPECT_EQ(actions_down, down_bit) << "pass " << pass;
        EXPECT_EQ(actions_prev, down_bit) << "pass " << pass;
    }
    EXPECT_EQ(focus_index, 1);

    push_axis(1, 0);
    ASSERT_TRUE(app_pass());
    EXPECT_EQ(actions_prev, 0u);
    push_axis(1, 32767);
    ASSERT_TRUE(app_pass());
    ASSERT_TRUE(app_pass());
    EXPECT_EQ(focus_index, 2);
}

} // namespace
