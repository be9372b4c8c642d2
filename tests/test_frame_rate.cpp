#include "app/frame_rate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>

namespace {

std::string shown(const FrameRate& rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(rate.figure));
    return text;
}

// Runs `passes` loop passes that end at evenly spread tick readings from `start` to `start + ms`,
// taking the second reading of an update from `reread`.
bool run(FrameRate& rate, std::uint32_t start, unsigned passes, std::uint32_t ms, std::uint32_t reread) {
    bool updated = false;
    for (unsigned i = 1; i <= passes; ++i) {
        const std::uint32_t now = start + static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms) * i / passes);
        if (frame_rate_count(rate, now)) {
            rate.tick_base = reread;
            updated = true;
        }
    }
    return updated;
}

TEST(FrameRate, ShowsZeroUntilTheFirstUpdate) {
    FrameRate rate;
    EXPECT_EQ(shown(rate), "0.00");
    EXPECT_FALSE(run(rate, 0, 500, 999, 0));
    EXPECT_EQ(shown(rate), "0.00");
    EXPECT_EQ(rate.frames, 500);
}

struct Case {
    unsigned passes;
    std::uint32_t ms;
    const char* figure;
};

TEST(FrameRate, FigureIsPassesOverSeconds) {
    const Case cases[] = {{60, 1000, "60.00"}, {59, 1016, "58.07"}, {1, 1000, "1.00"}, {3000, 2000, "1500.00"}};
    for (const Case& c : cases) {
        FrameRate rate;
        rate.tick_base = 5000;
        EXPECT_TRUE(run(rate, 5000, c.passes, c.ms, 6000)) << c.figure;
        EXPECT_EQ(shown(rate), c.figure);
        EXPECT_EQ(rate.frames, 0);
        EXPECT_EQ(rate.tick_base, 6000u) << "the base is the second reading";
    }
}

TEST(FrameRate, NineHundredNinetyNineMillisecondsLeaveTheFigure) {
    FrameRate rate;
    rate.figure = 12.5f;
    EXPECT_FALSE(frame_rate_count(rate, 999));
    EXPECT_EQ(rate.figure, 12.5f);
    EXPECT_EQ(rate.frames, 1);
    EXPECT_TRUE(frame_rate_count(rate, 1000));
    EXPECT_EQ(shown(rate), "2.00");
}

TEST(FrameRate, PassCounterWrapsModulo65536) {
    FrameRate rate;
    // 65536 + 100 passes within one interval count as 100.
    for (unsigned i = 0; i < 65536u + 99u; ++i) {
        ASSERT_FALSE(frame_rate_count(rate, 10));
    }
    EXPECT_EQ(rate.frames, 99);
    EXPECT_TRUE(frame_rate_count(rate, 1000));
    EXPECT_EQ(shown(rate), "100.00");
}

TEST(FrameRate, TickWrapDoesNoHarm) {
    FrameRate rate;
    rate.tick_base = 0xFFFFFF00u; // 256 ms before the 32-bit tick count wraps
    EXPECT_FALSE(frame_rate_count(rate, 0xFFFFFFFFu));
    EXPECT_FALSE(frame_rate_count(rate, 100)); // 356 ms elapsed across the wrap
    EXPECT_TRUE(frame_rate_count(rate, 744));  // 1000 ms
    EXPECT_EQ(shown(rate), "3.00");
}

} // namespace

// The pass draws the figure from a text kept between passes; it must always be the text of the figure
// it is asked for, also when a figure comes back or differs only in its sign or in the last bit.
TEST(FrameRate, TextIsTheFigureFormattedAsTwoDecimals) {
    const float figures[] = {0.0f,
                             60.0f,
                             58.0708656f,
                             60.0f,
                             -0.0f,
                             0.0f,
                             1300.125f,
                             1300.12512f,
                             3.4e38f,
                             std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(),
                             0.005f,
                             0.0f};
    for (const float f : figures) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.2f", static_cast<double>(f));
        EXPECT_STREQ(frame_rate_text(f), expected) << expected;
        EXPECT_STREQ(frame_rate_text(f), expected) << "asked twice";
    }
}
