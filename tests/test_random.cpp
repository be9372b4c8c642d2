#include "util/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

std::vector<std::uint32_t> draw(std::uint8_t stream, int count) {
    std::vector<std::uint32_t> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(random_next(stream));
    }
    return out;
}

TEST(Random, SeedZeroMatchesTheWorkedExample) {
    random_seed(0, 0);
    const RandomStream& s = random_streams[0];
    EXPECT_EQ(s.pos, 23);
    EXPECT_EQ(s.lag_pos, 43);
    EXPECT_EQ(s.state[0], 0xEB80F366u);
    EXPECT_EQ(s.state[1], 0x1F3E3C17u);
    EXPECT_EQ(s.state[2], 0x34A286DEu);
    EXPECT_EQ(s.state[54], 0xAFE0D7BFu);

    const std::vector<std::uint32_t> expected = {0x1EB93D65, 0x0C675577, 0xF2C69AAA, 0x8389A3FE,
                                                 0x5DE566AB, 0x4CC6692F, 0xA6D3C8BE, 0xF7B5F9E9,
                                                 0xD089F057, 0x6C42E9A5, 0xD0930811, 0xBA6C89A1};
    EXPECT_EQ(draw(0, 12), expected);
}

TEST(Random, UnitFractionsOfSeedZero) {
    random_seed(0, 0);
    const double expected[] = {0.723593056, 0.403647840, 0.775797486, 0.537658572};
    for (double e : expected) {
        EXPECT_NEAR(random_unit(0), e, 5e-10);
    }
}

TEST(Random, UnseededStreamYieldsZeroAndItsIndicesMoveTogether) {
    random_streams[1] = RandomStream{}; // as static storage starts
    for (int i = 0; i < 120; ++i) {
        EXPECT_EQ(random_next(1), 0u);
        EXPECT_EQ(random_streams[1].pos, random_streams[1].lag_pos);
    }
    EXPECT_EQ(random_unit(1), 0.0f);
}

TEST(Random, SeedReachesOnlyTheFirstEightWords) {
    random_seed(0, 0);
    RandomStream zero = random_streams[0];
    random_seed(0, 0x12345678u);
    for (int i = 8; i < 55; ++i) {
        EXPECT_EQ(random_streams[0].state[i], zero.state[i]) << "word " << i;
    }
}

TEST(Random, SeedOneIsSeedZeroShiftedByOneDraw) {
    random_seed(0, 0);
    std::vector<std::uint32_t> from_zero = draw(0, 12);
    random_seed(0, 1);
    std::vector<std::uint32_t> from_one = draw(0, 12);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(from_one[static_cast<std::size_t>(i)], from_zero[static_cast<std::size_t>(i) + 1]) << i;
    }
    random_seed(0, 0);
    std::vector<std::uint32_t> thirteen = draw(0, 13);
    EXPECT_NE(from_one[11], thirteen[12]);
}

TEST(Random, ReseedingRepeatsAndStreamsAreIndependent) {
    random_seed(0, 42);
    std::vector<std::uint32_t> first = draw(0, 200);
    random_seed(0, 42);
    random_seed(1, 7);
    std::vector<std::uint32_t> interleaved;
    for (int i = 0; i < 200; ++i) {
        interleaved.push_back(random_next(0));
        random_next(1);
    }
    EXPECT_EQ(first, interleaved);
}

TEST(Random, IndicesWrapIndependentlyAndStayTwentyApart) {
    random_seed(1, 0);
    bool pos_wrapped = false, lag_wrapped = false;
    for (int i = 0; i < 3 * 55; ++i) {
        std::uint8_t pos = random_streams[1].pos, lag = random_streams[1].lag_pos;
        random_next(1);
        ASSERT_LT(random_streams[1].pos, 55);
        ASSERT_LT(random_streams[1].lag_pos, 55);
        EXPECT_EQ(random_streams[1].lag_pos, (random_streams[1].pos + 20) % 55);
        pos_wrapped |= pos == 54 && random_streams[1].pos == 0;
        lag_wrapped |= lag == 54 && random_streams[1].lag_pos == 0;
    }
    EXPECT_TRUE(pos_wrapped);
    EXPECT_TRUE(lag_wrapped);
}

TEST(Random, UnitStaysBelowOne) {
    random_seed(0, 3);
    for (int i = 0; i < 100000; ++i) {
        float u = random_unit(0);
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
    }
    // The largest possible word maps to 1 - 2^-24, exactly representable and below 1.
    EXPECT_LT(static_cast<float>(0xFFFFFFu) * 5.9604645e-8f, 1.0f);
}

} // namespace
