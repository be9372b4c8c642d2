// Texts of the binding rows: what a key is called, what a joystick control is called, and the
// blinking "??" of a pending capture.
//
// Nothing here allocates: named texts are constants, generic joystick names are formatted into one
// fixed buffer per source kind (so the key column and the joystick column of one row never share a
// buffer), and key names into one buffer of their own.

#include "input/names.h"

#include "draw/blink.h"
#include "draw/font.h"
#include "input/pads.h"

#include <SDL.h>

#include <cassert>
#include <cstdio>
#include <iterator>

namespace {

// Coordinates are 16-bit and wrap modulo 65536.
template <typename T> constexpr std::uint16_t wrap16(T value) {
    return static_cast<std::uint16_t>(value);
}

// Room for the longest generic name ("hat255right") with plenty to spare.
constexpr std::size_t GENERIC_NAME_SIZE = 96;

struct KeyName {
    std::uint32_t key; // 0 ends the table
    const char* text;
};

// Keys with a short word for a name; printable characters name themselves, the rest are numbered.
constexpr KeyName KEY_NAMES[] = {
    {.key = 8, .text = "backsp"}, {.key = 9, .text = "tab"},     {.key = 12, .text = "clear"},
    {.key = 13, .text = "enter"}, {.key = 19, .text = "pause"},  {.key = 27, .text = "esc"},
    {.key = 32, .text = "space"}, {.key = 127, .text = "del"},   {.key = 273, .text = "up"},
    {.key = 274, .text = "down"}, {.key = 275, .text = "right"}, {.key = 276, .text = "left"},
    {.key = 0, .text = nullptr},
};
static_assert(KEY_NAMES[std::size(KEY_NAMES) - 1].key == 0, "the key names end with key 0");

// Labels printed on the pad of the named layout (5 axes, 1 hat, 10 buttons).
constexpr const char* NAMED_AXIS_PLUS[] = {"Right", "Down", "Left Trigger", "RStick Down", "RStick Right"};
constexpr const char* NAMED_AXIS_MINUS[] = {"Left", "Up", "Right Trigger", "RStick Up", "RStick Left"};
constexpr const char* NAMED_BUTTON[] = {"A Button",     "B Button", "X Button", "Y Button", "Left Bumper",
                                        "Right Bumper", "Back",     "Start",    "LStick",   "RStick"};
constexpr const char* NAMED_HAT_UP[] = {"D-pad Up"};
constexpr const char* NAMED_HAT_RIGHT[] = {"D-pad Right"};
constexpr const char* NAMED_HAT_DOWN[] = {"D-pad Down"};
constexpr const char* NAMED_HAT_LEFT[] = {"D-pad Left"};

// How one source kind names its controls. The generic name is prefix, control number in decimal,
// suffix ("-axis%d" is prefix "-axis", suffix ""), so the format stays a literal.
struct SourceNames {
    const char* prefix; // null: the source has no joystick control (SOURCE_NONE)
    const char* suffix;
    const char* const* named;     // texts on a pad of the named layout, by control number
    std::uint8_t named_count;     // controls 0 to named_count - 1 have a named text
    bool named_for_every_control; // hats: the pad has one hat, so every hat number gets named[0]
};

constexpr SourceNames SOURCE_NAMES[] = {
    {.prefix = nullptr,
     .suffix = nullptr,
     .named = nullptr,
     .named_count = 0,
     .named_for_every_control = false}, // SOURCE_NONE
    {.prefix = "axis",
     .suffix = "",
     .named = NAMED_AXIS_PLUS,
     .named_count = std::size(NAMED_AXIS_PLUS),
     .named_for_every_control = false},
    {.prefix = "-axis",
     .suffix = "",
     .named = NAMED_AXIS_MINUS,
     .named_count = std::size(NAMED_AXIS_MINUS),
     .named_for_every_control = false},
    {.prefix = "hat", .suffix = "up", .named = NAMED_HAT_UP, .named_count = 1, .named_for_every_control = true},
    {.prefix = "hat", .suffix = "right", .named = NAMED_HAT_RIGHT, .named_count = 1, .named_for_every_control = true},
    {.prefix = "hat", .suffix = "down", .named = NAMED_HAT_DOWN, .named_count = 1, .named_for_every_control = true},
    {.prefix = "hat", .suffix = "left", .named = NAMED_HAT_LEFT, .named_count = 1, .named_for_every_control = true},
    {.prefix = "btn",
     .suffix = "",
     .named = NAMED_BUTTON,
     .named_count = std::size(NAMED_BUTTON),
     .named_for_every_control = false},
};
static_assert(std::size(SOURCE_NAMES) == SOURCE_BUTTON + 1, "one entry per BindingSource value");
static_assert(std::size(NAMED_AXIS_PLUS) == 5 && std::size(NAMED_AXIS_MINUS) == 5, "the named pad has five axes");
static_assert(std::size(NAMED_BUTTON) == 10, "the named pad has ten buttons");

// One buffer per source kind that has a generic name (SOURCE_AXIS_PLUS to SOURCE_BUTTON).
char generic_names[SOURCE_BUTTON][GENERIC_NAME_SIZE];

// "key4294967295" and its terminator.
char key_text[16];

} // namespace

const char* key_name(std::uint32_t key) {
    if (key == 0) {
        return "";
    }
    for (const KeyName* entry = KEY_NAMES; entry->key != 0; ++entry) {
        if (entry->key == key) {
            return entry->text;
        }
    }
    if (key >= 33 && key <= 126) {
        std::snprintf(key_text, sizeof key_text, "%c", static_cast<int>(key));
    } else {
        std::snprintf(key_text, sizeof key_text, "key%u", static_cast<unsigned>(key));
    }
    return key_text;
}

const char* control_name(const ActionBinding* binding) {
    assert(binding != nullptr && "control_name needs a binding slot");
    if (binding->source == SOURCE_NONE || binding->source > SOURCE_BUTTON) {
        return "";
    }
    const SourceNames& names = SOURCE_NAMES[binding->source];
    if (pad_is_named(binding->joystick)) {
        if (names.named_for_every_control) {
            return names.named[0];
        }
        if (binding->control < names.named_count) {
            return names.named[binding->control];
        }
    }
    char* buffer = generic_names[binding->source - 1];
    std::snprintf(buffer, GENERIC_NAME_SIZE, "%s%d%s", names.prefix, static_cast<int>(binding->control), names.suffix);
    return buffer;
}

void binding_row_draw(const char* action, std::uint16_t margin, std::uint16_t y) {
    const ActionBinding* slot = binding_find(action);
    if (slot == nullptr) {
        return; // the row shows its label only
    }
    const std::uint16_t key_x = wrap16(margin + 160u);
    const std::uint16_t joystick_x = wrap16(margin + 220u);

    if (capture_slot == slot) {
        // Waiting for the player's control: whatever was bound is hidden, "??" blinks in both columns.
        if (blink_on(SDL_GetTicks())) {
            text_draw(key_x, y, 2, "??");
            text_draw(joystick_x, y, 2, "??");
        }
        return;
    }
    if (slot->key != 0) {
        text_draw(key_x, y, 2, "%s", key_name(slot->key));
    }
    if (slot->source >= SOURCE_AXIS_PLUS && slot->source <= SOURCE_BUTTON) {
        text_draw(joystick_x, y, 2, "j%d:%s", static_cast<int>(slot->joystick), control_name(slot));
    }
}
