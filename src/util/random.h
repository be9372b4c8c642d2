// Two independent, seedable additive random number streams over a ring of 55 words.
#pragma once
#include <array>
#include <cstdint>

struct RandomStream {
    std::uint32_t state[55];
    std::uint8_t pos;     // index of the word the next draw replaces
    std::uint8_t lag_pos; // index of the word the next draw adds in: (pos + 20) mod 55
};

inline constexpr std::uint8_t RANDOM_STREAM_COUNT = 2;
extern const std::array<std::uint32_t, 55> RANDOM_INIT_TABLE;

// Zero-initialised: an unseeded stream yields 0 forever.
extern RandomStream random_streams[RANDOM_STREAM_COUNT];

// stream must be 0 or 1; nothing checks it.
void random_seed(std::uint8_t stream, std::uint32_t seed);
std::uint32_t random_next(std::uint8_t stream);
// The low 24 bits of the next word times 2^-24: in [0, 1 - 2^-24].
float random_unit(std::uint8_t stream);
