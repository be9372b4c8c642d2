#include "input/pads.h"

#include <SDL.h>

std::uint8_t pad_named_layout[32] = {};

namespace {

// The layout is tested in a fixed order and no further than the first mismatch.
bool pad_has_named_layout(SDL_Joystick* pad) {
    return SDL_JoystickNumAxes(pad) == 5 && SDL_JoystickNumBalls(pad) == 0 && SDL_JoystickNumHats(pad) == 1 &&
           SDL_JoystickNumButtons(pad) == 10;
}

void pad_mark(std::uint8_t index, bool named) {
    const auto bit = static_cast<std::uint8_t>(1u << (index % 8));
    std::uint8_t& byte = pad_named_layout[index / 8];
    byte = static_cast<std::uint8_t>(named ? (byte | bit) : (byte & ~bit));
}

} // namespace

void pads_detect() {
    // The index is 8 bits wide like every joystick index in events and bindings; it stops after 255
    // instead of wrapping back to 0, which with 257 or more devices would never end.
    for (std::uint8_t i = 0; i < SDL_NumJoysticks(); ++i) {
        SDL_Joystick* pad = SDL_JoystickOpen(i);
        if (pad != nullptr) {
            pad_mark(i, pad_has_named_layout(pad));
        }
        if (i == 255) {
            break;
        }
    }
    SDL_JoystickEventState(SDL_ENABLE);
}
