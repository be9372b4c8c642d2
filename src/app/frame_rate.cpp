#include "app/frame_rate.h"

#include <bit>
#include <cstdio>

bool frame_rate_count(FrameRate& rate, std::uint32_t now) {
    const std::uint32_t elapsed = now - rate.tick_base;
    rate.frames = static_cast<std::uint16_t>(rate.frames + 1u);
    if (elapsed <= 999u) {
        return false;
    }
    // The seconds keep full precision: the passes are divided by them, not first multiplied by 1000.
    const double seconds = static_cast<double>(static_cast<float>(elapsed)) / static_cast<double>(1000.0f);
    rate.figure = static_cast<float>(static_cast<double>(rate.frames) / seconds);
    rate.frames = 0;
    return true;
}

const char* frame_rate_text(float figure) {
    // The figure changes once a second but its text is measured and drawn in every pass: it is
    // formatted again only when the figure's bits change (0.00 and -0.00, or NaNs, are told apart).
    static bool made = false;
    static std::uint32_t made_from = 0;
    static char text[64];
    const auto bits = std::bit_cast<std::uint32_t>(figure);
    if (!made || bits != made_from) {
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(figure));
        made_from = bits;
        made = true;
    }
    return text;
}
