// The frames-per-second figure drawn in the bottom-right corner: plain arithmetic on tick readings,
// so that it can be tested without a clock.
#pragma once
#include <cstdint>

struct FrameRate {
    std::uint16_t frames = 0;    // passes since the last update, modulo 65536
    std::uint32_t tick_base = 0; // tick reading taken at the last update
    float figure = 0.0f;         // the value drawn every frame
};

// Counts one finished pass whose tick reading is `now`. When 1000 ms or more have elapsed since
// tick_base (unsigned 32-bit difference, so a wrap of the tick count does no harm) the figure is
// recomputed, frames is reset and true is returned: the caller then sets tick_base from a fresh
// tick reading.
bool frame_rate_count(FrameRate& rate, std::uint32_t now);
// The text drawn for a figure: exactly what "%.2f" makes of it as a double. The returned text stays
// valid until the next call with another figure.
const char* frame_rate_text(float figure);
