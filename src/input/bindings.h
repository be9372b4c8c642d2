// The 32-slot table of named actions with their key and joystick control, and the action masks.
#pragma once
#include <cstdint>

enum BindingSource : std::uint8_t {
    SOURCE_NONE = 0,
    SOURCE_AXIS_PLUS = 1,
    SOURCE_AXIS_MINUS = 2,
    SOURCE_HAT_UP = 3,
    SOURCE_HAT_RIGHT = 4,
    SOURCE_HAT_DOWN = 5,
    SOURCE_HAT_LEFT = 6,
    SOURCE_BUTTON = 7,
};

// One slot. The keyboard half (`key`) and the joystick half (`source`, `joystick`, `control`) are
// independent: an action may have both, either or neither. Fields left out of an initializer are
// 0 or null.
struct ActionBinding {
    const char* name = nullptr; // null ends the table
    std::uint8_t source = 0;    // BindingSource; values above 7 behave like SOURCE_NONE
    std::uint8_t joystick = 0;  // SDL joystick device index
    std::uint32_t key = 0;      // SDL 1.2 key symbol; 0 = no key
    std::uint8_t control = 0;   // axis, hat or button number
};

inline constexpr int BINDING_SLOTS = 32;

// Slot i owns bit i of actions_down and actions_prev. Every walk stops at the first null name or
// after slot 31, whichever comes first; a slot behind the first null name is never seen.
extern ActionBinding bindings[BINDING_SLOTS];
// The defaults every run starts from (17 actions, then 15 empty slots). `bindings` holds a copy of
// it at start-up; nothing writes it back.
extern const ActionBinding BINDINGS_DEFAULT[BINDING_SLOTS];

// Bit i: action i counts as held. Written by the event pump.
extern std::uint32_t actions_down;
// What actions_down was when the previous frame's poll ended (copied by the main loop between two
// polls); actions_down & ~actions_prev are the actions newly pressed in this frame.
extern std::uint32_t actions_prev;
// The slot waiting for a capture; null when none is pending.
extern ActionBinding* capture_slot;

// The first slot of the walk whose name equals `name` byte for byte (case-sensitive, same
// length), or null. A null `name` (a binding row without an action) finds no slot, so that drawing,
// activating or clearing such a row is ignored like any request that does not apply.
ActionBinding* binding_find(const char* name);
