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

struct ActionBinding {
    const char* name;       // null ends the table
    std::uint8_t source;    // BindingSource; values above 7 behave like SOURCE_NONE
    std::uint8_t joystick;  // SDL joystick device index
    std::uint32_t key;      // SDL 1.2 key symbol; 0 = no key
    std::uint8_t control;   // axis, hat or button number
};

inline constexpr int BINDING_SLOTS = 32;

// Slot i owns bit i of actions_down and actions_prev. Every walk stops at the first null name or
// after slot 31.
extern ActionBinding bindings[BINDING_SLOTS];
// The defaults every run starts from (17 actions, then 15 empty slots).
extern const ActionBinding BINDINGS_DEFAULT[BINDING_SLOTS];

extern std::uint32_t actions_down;
extern std::uint32_t actions_prev;
// The slot waiting for a capture; null when none is pending.
extern ActionBinding* capture_slot;

// The first slot whose name equals `name` exactly, or null.
ActionBinding* binding_find(const char* name);
