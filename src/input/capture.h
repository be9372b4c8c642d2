// Input mode, the end of a binding capture, and unbinding.
#pragma once
#include <cstdint>

enum InputMode : std::uint8_t {
    INPUT_FREE = 0,    // no capture pending, no form open
    INPUT_FORM = 1,    // no capture pending, a form open
    INPUT_CAPTURE = 2, // a capture pending
};

InputMode input_mode();
// Stores a key (source SOURCE_NONE, code = key symbol) or a joystick control (code's low 8 bits)
// into capture_slot, keeping the other half of the binding, and ends the capture.
void capture_finish(std::uint8_t source, std::uint8_t joystick, std::uint32_t code);
// Unbinds the action of the focused binding row (key 0, SOURCE_NONE).
void binding_clear();
