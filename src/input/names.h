// The texts of binding rows: key names, joystick control names and the capture blink.
#pragma once
#include "input/bindings.h"
#include <cstdint>

// The key column's text for a key symbol ("" for 0). Valid until the next call.
const char* key_name(std::uint32_t key);
// The control name of a binding's joystick half ("" for SOURCE_NONE and unknown sources). Generic
// names live in one fixed 96-byte buffer per source kind: valid until the next call for that kind.
const char* control_name(const ActionBinding* binding);
// Draws the key column at margin + 160 and the joystick column at margin + 220, or the blinking
// "??" in both while the action's capture is pending.
void binding_row_draw(const char* action, std::uint16_t margin, std::uint16_t y);
