// Joystick discovery: opens every joystick present at start-up and marks those of the named layout.
#pragma once
#include <cstdint>

// Bit i (bit i % 8 of byte i / 8): joystick i opened and has 5 axes, 0 balls, 1 hat, 10 buttons.
extern std::uint8_t pad_named_layout[32];

inline bool pad_is_named(std::uint8_t joystick) {
    return ((static_cast<unsigned>(pad_named_layout[joystick / 8]) >> (joystick % 8u)) & 1u) != 0;
}

// Opens joysticks 0 to 255 of those SDL lists (the count is asked again before each one), sets or
// clears the bit of each that opens and leaves the bit of one that fails to open alone, then
// switches joystick event delivery on. Handles are never stored or closed: SDL_Quit releases them.
// Devices from index 256 on are not opened: events could not tell them apart from lower indices.
void pads_detect();
