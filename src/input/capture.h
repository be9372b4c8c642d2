// Input mode, the end of a binding capture, and unbinding.
//
// A capture is Idle (capture_slot null) or Pending. form_activate on a binding row whose action is
// in the table makes it Pending (a second activation moves it to the other row's action); the next
// key or joystick control handed to capture_finish ends it. There is no cancel and no time-out.
#pragma once
#include <cstdint>

enum InputMode : std::uint8_t {
    INPUT_FREE = 0,    // no capture pending, no form open
    INPUT_FORM = 1,    // no capture pending, a form open
    INPUT_CAPTURE = 2, // a capture pending, whether or not a form is open
};

InputMode input_mode();
// Stores a key (source SOURCE_NONE, code = key symbol) or a joystick control (code's low 8 bits)
// into capture_slot, keeping the other half of the binding, and ends the capture. Only called while
// a capture is pending. The slot's bit in actions_down is left to the next event that concerns it.
void capture_finish(std::uint8_t source, std::uint8_t joystick, std::uint32_t code);
// Unbinds the action of the focused binding row (key 0, SOURCE_NONE; joystick and control keep
// their now meaningless values). Does nothing unless a binding row of a known action has the focus.
void binding_clear();
