// Layout and drawing of the open form.
#pragma once
#include <cstdint>

// Widest measure and left margin of the open form on the current screen (0 with no form open).
std::uint16_t form_widest();
std::uint16_t form_margin(std::uint16_t widest, std::uint16_t screen_width);

// Draws the open form, if any; leaves the GL colour white.
void form_draw();
