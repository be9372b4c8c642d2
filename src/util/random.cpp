/*
 * Runs several lagged additive generators side by side, each with its own ring of 55 words and two
 * positions in it. random_seed fills a ring and has to come before the first draw, since a ring of
 * zeros would yield only zeros. random_unit takes its value from random_next, so both advance the
 * same sequence.
 */
#include "util/random.h"

const std::array<std::uint32_t, 55> RANDOM_INIT_TABLE = {
    0xEB80F366, 0x44068241, 0x93D35ED5, 0xA1623C12, 0x11DD8632, 0xFDE1FA5F, 0xFA230E48, 0x72E85B10,
    0x9827F166, 0x798E2CF6, 0x67AF5F1B, 0x8EBD32DA, 0x9DAE0C62, 0x227AACF2, 0x43D712BD, 0x393DBDC8,
    0x48A57D69, 0x13C8B554, 0x0826C09B, 0x51CAB3A6, 0x38BBE4DF, 0x36654B51, 0x61D2C494, 0xD66D3CC5,
    0x9B8B807E, 0x146C649C, 0x6ABD2A23, 0xB7C85386, 0x078AF698, 0x2BD8445A, 0x515A1D09, 0x05427279,
    0x07574CBF, 0x813AFF7E, 0xAFD7C584, 0x3E6E77DD, 0x6EF15ABD, 0x7DB73821, 0x350CD865, 0x8DF9C8A7,
    0x65FF2FAB, 0x171EA6DB, 0xE199FDD0, 0xC0C12FDC, 0x5FD61830, 0xF0E95360, 0x3AB5221F, 0xA3D37853,
    0x3201D676, 0x4159F6D6, 0x6ED088D0, 0x7404435D, 0x72358B50, 0xD935D20C, 0x7C2770D3,
};

RandomStream random_streams[RANDOM_STREAM_COUNT];

namespace {
constexpr std::uint8_t RING = 55;
constexpr std::uint8_t LAG = 20;

std::uint8_t ring_step(std::uint8_t index) {
    return index == RING - 1 ? 0 : static_cast<std::uint8_t>(index + 1);
}
} // namespace

void random_seed(std::uint8_t stream, std::uint32_t seed) {
    RandomStream& s = random_streams[stream];
    for (std::size_t i = 0; i < RING; ++i) {
        s.state[i] = RANDOM_INIT_TABLE[i];
    }
    s.state[0] += seed;
    std::uint32_t m = seed;
    for (std::size_t i = 1; i < RING; ++i) {
        // Needs the finished previous word, so the loop must run upwards; overflow wraps modulo
        // 2^32.
        m = 999u * m + 1001u * s.state[i - 1];
        s.state[i] += m;
    }
    s.pos = static_cast<std::uint8_t>(s.state[0] % RING);
    // For example, pos 40 gives lag_pos 60 % 55 = 5.
    s.lag_pos = static_cast<std::uint8_t>((s.pos + LAG) % RING);
}

std::uint32_t random_next(std::uint8_t stream) {
    RandomStream& s = random_streams[stream];
    s.state[s.pos] += s.state[s.lag_pos];
    std::uint32_t r = s.state[s.pos];
    // Both positions move together, which keeps them 20 apart around the ring.
    s.pos = ring_step(s.pos);
    s.lag_pos = ring_step(s.lag_pos);
    return r;
}

float random_unit(std::uint8_t stream) {
    constexpr float TWO_TO_MINUS_24 = 5.9604645e-8f;
    // 24 bits fit a float exactly, so the largest result is 16777215 / 16777216, below 1.
    return static_cast<float>(random_next(stream) & 0xFFFFFFu) * TWO_TO_MINUS_24;
}
