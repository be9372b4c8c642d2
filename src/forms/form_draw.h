// Layout and drawing of the open form.
#pragma once
#include <cstdint>

// The blink phase of forms and binding rows: on while ticks / 125 is odd.
inline bool blink_on(std::uint32_t ticks) {
    return (ticks / 125u) % 2u == 1u;
}

// Widest measure and left margin of the open form on the current screen (0 with no form open).
std::uint16_t form_widest();
std::uint16_t form_margin(std::uint16_t widest, std::uint16_t screen_width);

// Draws the open form, if any; leaves the GL colour white.
void form_draw();
