// The blink phase shared by the forms' text cursor and the binding rows' pending capture.
#pragma once
#include <cstdint>

// On while ticks / 125 is odd.
inline bool blink_on(std::uint32_t ticks) {
    return (ticks / 125u) % 2u == 1u;
}
