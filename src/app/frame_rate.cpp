#include "app/app.h"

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
