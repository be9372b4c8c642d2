/*
 * Checks an additive lagged generator whose streams each hold a ring of 55 words and two indices.
 * Seeding fills the ring and places the indices; a draw then adds the lagged word into the current
 * one, returns the sum and steps both. The tests pin known outputs, how far a seed reaches into
 * the ring, the wrapping of the indices, the separation of streams and the range of the float
 * form. The streams are global and keep their state between tests, so each test seeds or resets a
 * stream before drawing from it.
 */
#include "util/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <vector>

namespace {

// Drawing advances the global stream, so a second call continues where the first ended unless the
// stream is seeded again.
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
    // state[0], 0xEB80F366, leaves 23 when divided by 55, and the lagged index starts 20 further
    // on, at 43.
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
    // Each fraction is the low 24 bits of a word divided by 2^24: the first word, 0x1EB93D65,
    // gives 0xB93D65 / 0x1000000 = 0.723593.
    const double expected[] = {0.723593056, 0.403647840, 0.775797486, 0.537658572};
    for (double e : expected) {
        // The tolerance is finer than the spacing of floats in this range, so a neighbouring float
        // would fail.
        EXPECT_NEAR(random_unit(0), e, 5e-10);
    }
}

TEST(Random, UnseededStreamYieldsZeroAndItsIndicesMoveTogether) {
    // Another test may have seeded this stream in the same process. With a zero ring, every sum
    // stays 0; 120 draws take the indices round more than twice.
    random_streams[1] = RandomStream{}; // as static storage starts
    for (int i = 0; i < 120; ++i) {
        EXPECT_EQ(random_next(1), 0u);
        EXPECT_EQ(random_streams[1].pos, random_streams[1].lag_pos);
    }
    EXPECT_EQ(random_unit(1), 0.0f);
}

TEST(Random, SeedReachesOnlyTheFirstEightWords) {
    random_seed(0, 0);
    // A copy, not a reference, because the next seeding overwrites the same stream.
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
    // Seed 1 starts at position 24, one past seed 0. Its first 11 draws read words 24 to 34 and 44
    // to 54, which do not depend on the seed.
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(from_one[static_cast<std::size_t>(i)], from_zero[static_cast<std::size_t>(i) + 1]) << i;
    }
    random_seed(0, 0);
    std::vector<std::uint32_t> thirteen = draw(0, 13);
    // The twelfth draw of seed 1 has its lagged index at word 0, the first seed-dependent word it
    // reads, so the shifted match ends here.
    EXPECT_NE(from_one[11], thirteen[12]);
}

TEST(Random, ReseedingRepeatsAndStreamsAreIndependent) {
    random_seed(0, 42);
    std::vector<std::uint32_t> first = draw(0, 200);
    random_seed(0, 42);
    // Seeding and drawing from stream 1 in between must leave the sequence of stream 0 untouched.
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
        // For example, position 40 pairs with lagged index 60 - 55 = 5.
        EXPECT_EQ(random_streams[1].lag_pos, (random_streams[1].pos + 20) % 55);
        pos_wrapped |= pos == 54 && random_streams[1].pos == 0;
        lag_wrapped |= lag == 54 && random_streams[1].lag_pos == 0;
    }
    // Without these flags the loop could pass without either index having crossed from 54 to 0.
    EXPECT_TRUE(pos_wrapped);
    EXPECT_TRUE(lag_wrapped);
}

// Seeds 0 to 54 start the stream at every position of the ring: state[0] mod 55 is 23 + seed for
// them, and the lagged index, 20 further on, wraps past 54 from seed 12 on. Each start is followed
// for two turns of the ring: every draw adds the word at the lagged index into the word at the
// position, and both indices step on, 20 apart.
TEST(Random, EveryStartingPositionWrapsTheLaggedIndex) {
    struct Start {
        std::uint32_t seed;
        std::uint8_t pos, lag_pos;
    };
    constexpr Start starts[] = {
        {0, 23, 43},  {1, 24, 44},  {2, 25, 45},  {3, 26, 46},  {4, 27, 47},  {5, 28, 48},  {6, 29, 49},  {7, 30, 50},
        {8, 31, 51},  {9, 32, 52},  {10, 33, 53}, {11, 34, 54}, {12, 35, 0},  {13, 36, 1},  {14, 37, 2},  {15, 38, 3},
        {16, 39, 4},  {17, 40, 5},  {18, 41, 6},  {19, 42, 7},  {20, 43, 8},  {21, 44, 9},  {22, 45, 10}, {23, 46, 11},
        {24, 47, 12}, {25, 48, 13}, {26, 49, 14}, {27, 50, 15}, {28, 51, 16}, {29, 52, 17}, {30, 53, 18}, {31, 54, 19},
        {32, 0, 20},  {33, 1, 21},  {34, 2, 22},  {35, 3, 23},  {36, 4, 24},  {37, 5, 25},  {38, 6, 26},  {39, 7, 27},
        {40, 8, 28},  {41, 9, 29},  {42, 10, 30}, {43, 11, 31}, {44, 12, 32}, {45, 13, 33}, {46, 14, 34}, {47, 15, 35},
        {48, 16, 36}, {49, 17, 37}, {50, 18, 38}, {51, 19, 39}, {52, 20, 40}, {53, 21, 41}, {54, 22, 42},
    };
    static_assert(std::size(starts) == 55, "one seed for every position of the ring");
    for (const Start& start : starts) {
        SCOPED_TRACE(testing::Message() << "seed " << start.seed);
        random_seed(0, start.seed);
        // A reference, so the checks below see each draw's changes to the live stream.
        const RandomStream& s = random_streams[0];
        ASSERT_EQ(s.pos, start.pos);
        ASSERT_EQ(s.lag_pos, start.lag_pos);
        for (int draw_index = 0; draw_index < 2 * 55; ++draw_index) {
            const std::uint8_t pos = s.pos;
            // Must be computed before the draw, which overwrites this word and moves both indices.
            // The unsigned sum wraps modulo 2^32.
            const std::uint32_t expected = s.state[pos] + s.state[s.lag_pos];
            ASSERT_EQ(random_next(0), expected) << "draw " << draw_index;
            // The sum stays in the ring, so later draws build on it.
            ASSERT_EQ(s.state[pos], expected);
            ASSERT_EQ(s.pos, (pos + 1) % 55);
            ASSERT_EQ(s.lag_pos, (s.pos + 20) % 55);
        }
    }
}

TEST(Random, UnitStaysBelowOne) {
    random_seed(0, 3);
    // Sampling cannot prove the upper bound; the check after the loop covers the extreme value.
    for (int i = 0; i < 100000; ++i) {
        float u = random_unit(0);
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
    }
    // The largest possible word maps to 1 - 2^-24, exactly representable and below 1.
    EXPECT_LT(static_cast<float>(0xFFFFFFu) * 5.9604645e-8f, 1.0f);
}

} // namespace
