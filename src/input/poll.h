// The event pump: routes SDL events to a pending capture, the open form or the action bits.
//
// What an event means is decided by pure functions of the event, the input mode and the bindings
// table (input_route, input_slot_writes, input_action_command); input_poll only takes events from
// SDL and carries those decisions out.
#pragma once
#include "input/bindings.h"
#include "input/capture.h"

#include <SDL.h>
#include <cstdint>

// Modifier bits that make F4 (either Alt) and the c key (either Ctrl) quit the program.
inline constexpr std::uint32_t QUIT_ALT_BITS = KMOD_LALT | KMOD_RALT;    // 0x0300
inline constexpr std::uint32_t QUIT_CTRL_BITS = KMOD_LCTRL | KMOD_RCTRL; // 0x00C0
static_assert(QUIT_ALT_BITS == 0x0300 && QUIT_CTRL_BITS == 0x00C0);

// An axis counts as pushed towards plus above AXIS_PLUS_LIMIT and towards minus below
// AXIS_MINUS_LIMIT: the negative side starts one step further from the centre.
inline constexpr std::int16_t AXIS_PLUS_LIMIT = 24575;   // 0x5FFF
inline constexpr std::int16_t AXIS_MINUS_LIMIT = -24576; // -0x6000

// Operations on the open form that an event or a newly pressed action asks for.
enum FormCommand : std::uint8_t {
    COMMAND_NONE = 0,
    COMMAND_FOCUS_PREV = 1,     // form_focus_prev
    COMMAND_FOCUS_NEXT = 2,     // form_focus_next
    COMMAND_VALUE_DECREASE = 3, // form_value_decrease
    COMMAND_VALUE_INCREASE = 4, // form_value_increase
    COMMAND_ACTIVATE = 5,       // form_activate
    COMMAND_BINDING_CLEAR = 6,  // binding_clear
    COMMAND_TEXT_INPUT = 7,     // form_text_input with the event's key record
};

// What one event does apart from the action bits, in the order input_poll carries it out: quit
// (nothing else happens), then the capture, then the form commands, then the resize.
struct EventRoute {
    bool quit;
    bool capture; // capture_finish(capture_source, capture_joystick, capture_code)
    std::uint8_t capture_source;
    std::uint8_t capture_joystick;
    std::uint32_t capture_code;
    std::uint8_t command_count;
    FormCommand commands[4]; // a hat held in all four directions asks for four
    bool resize;             // video_set_mode(width, height, VIDEO_RESIZABLE)
    std::uint16_t width;
    std::uint16_t height;
};

// True for a key press of one of the quit combinations, whatever the input mode.
bool input_is_quit_key(const SDL_keysym& key);

// The meaning of an event of any type in the given mode. Types that are not handled give an empty
// route.
EventRoute input_route(const SDL_Event& event, InputMode mode);

// The bits of the action mask that an event writes (`mask`) and the values it writes to them
// (`value`, a subset of `mask`): the new mask is (down & ~mask) | value. `table` is walked like the
// bindings table: up to the first null name, at most BINDING_SLOTS slots. A key whose symbol is 0
// (a key SDL has no symbol for) writes nothing, so that it cannot press the actions that have no
// key.
struct SlotWrites {
    std::uint32_t mask;
    std::uint32_t value;
};
SlotWrites input_slot_writes(const SDL_Event& event, InputMode mode, const ActionBinding* table);

// The form command of a newly pressed action by its name: "up", "down", "left", "right", "jump" and
// "shoot" navigate and activate, every other name (or null) gives COMMAND_NONE.
FormCommand input_action_command(const char* name);

// Drains the SDL event queue. Returns true at once when the program is to quit (events behind it
// stay queued); otherwise turns newly pressed navigation actions into form commands and returns
// false.
bool input_poll();
