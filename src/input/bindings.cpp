/*
 * Defines the default action table, checks it at compile time, and keeps the writable copy that
 * lookups by name search. Both the checks and the lookup stop at the first null name, so filled
 * slots must run from slot 0 without a gap. A slot's position also picks its bit in the 32-bit
 * action masks. Menus reach a slot through binding_find, whose result form_activate stores in
 * capture_slot.
 */
#include "input/bindings.h"

#include <SDL.h>
#include <cstring>
#include <string_view>

// Opposite directions share one axis and differ only in source: "up" and "down" both have control
// 1, one on the minus side and one on the plus side. Position matters as well: "jump" is slot 4
// and so owns bit 4 (mask 0x10), and inserting an entry above it would shift that bit.
constexpr ActionBinding BINDINGS_DEFAULT[BINDING_SLOTS] = {
    {.name = "up", .source = SOURCE_AXIS_MINUS, .joystick = 0, .key = SDLK_UP, .control = 1},
    {.name = "down", .source = SOURCE_AXIS_PLUS, .joystick = 0, .key = SDLK_DOWN, .control = 1},
    {.name = "left", .source = SOURCE_AXIS_MINUS, .joystick = 0, .key = SDLK_LEFT, .control = 0},
    {.name = "right", .source = SOURCE_AXIS_PLUS, .joystick = 0, .key = SDLK_RIGHT, .control = 0},
    {.name = "jump", .source = SOURCE_BUTTON, .joystick = 0, .key = SDLK_z, .control = 0},
    {.name = "shoot", .source = SOURCE_BUTTON, .joystick = 0, .key = SDLK_x, .control = 2},
    {.name = "switch_left", .source = SOURCE_BUTTON, .joystick = 0, .key = SDLK_a, .control = 4},
    {.name = "switch_right", .source = SOURCE_BUTTON, .joystick = 0, .key = SDLK_s, .control = 5},
    {.name = "inventory", .source = SOURCE_BUTTON, .joystick = 0, .key = SDLK_q, .control = 7},
    {.name = "map", .source = SOURCE_BUTTON, .joystick = 0, .key = SDLK_w, .control = 6},
    {.name = "pause", .source = SOURCE_NONE, .joystick = 0, .key = SDLK_ESCAPE, .control = 0},
    {.name = "chat", .source = SOURCE_NONE, .joystick = 0, .key = SDLK_RETURN, .control = 0},
    {.name = "chatlog", .source = SOURCE_NONE, .joystick = 0, .key = SDLK_BACKQUOTE, .control = 0},
    {.name = "shoot_up", .source = SOURCE_AXIS_MINUS, .joystick = 0, .key = 0, .control = 3},
    {.name = "shoot_down", .source = SOURCE_AXIS_PLUS, .joystick = 0, .key = 0, .control = 3},
    {.name = "shoot_left", .source = SOURCE_AXIS_MINUS, .joystick = 0, .key = 0, .control = 4},
    {.name = "shoot_right", .source = SOURCE_AXIS_PLUS, .joystick = 0, .key = 0, .control = 4},
    // Slots 17 to 31 are empty: null name, every other field 0.
};

namespace {

// Slots seen by a walk over `table`: up to the first null name, at most all of them.
constexpr int walked_slots(const ActionBinding (&table)[BINDING_SLOTS]) {
    int count = 0;
    // The bound is tested first, so a completely filled table ends at 32 without reading past the
    // array.
    while (count < BINDING_SLOTS && table[count].name != nullptr) {
        ++count;
    }
    return count;
}

constexpr bool empty_behind_walk(const ActionBinding (&table)[BINDING_SLOTS]) {
    for (int i = walked_slots(table); i < BINDING_SLOTS; ++i) {
        const ActionBinding& slot = table[i];
        // The name is tested again because the walk proves only its stopping slot nameless; a
        // named slot further on would be out of binding_find's reach.
        if (slot.name != nullptr || slot.source != 0 || slot.joystick != 0 || slot.key != 0 || slot.control != 0) {
            return false;
        }
    }
    return true;
}

// A duplicate name would make the later slot unreachable by name.
constexpr bool names_unique(const ActionBinding (&table)[BINDING_SLOTS]) {
    const int count = walked_slots(table);
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            // Compares the characters, since comparing the pointers would only compare addresses.
            if (std::string_view(table[i].name) == std::string_view(table[j].name)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

static_assert(SDLK_UP == 273 && SDLK_DOWN == 274 && SDLK_RIGHT == 275 && SDLK_LEFT == 276 && SDLK_RETURN == 13 &&
                  SDLK_ESCAPE == 27 && SDLK_BACKQUOTE == 96 && SDLK_z == 122,
              "the default keys are SDL 1.2 key symbols");
// Adding or removing a default action means changing this count too.
static_assert(walked_slots(BINDINGS_DEFAULT) == 17, "seventeen default actions");
static_assert(empty_behind_walk(BINDINGS_DEFAULT), "the slots behind the actions are empty");
static_assert(names_unique(BINDINGS_DEFAULT), "every default action has a name of its own");
// A 33rd slot would have no bit in actions_down or actions_prev.
static_assert(BINDING_SLOTS == 32, "slot i owns bit i of a 32-bit mask");

// A constant-initialised copy of the defaults, so that it is complete before any code runs.
ActionBinding bindings[BINDING_SLOTS] = {
    BINDINGS_DEFAULT[0],  BINDINGS_DEFAULT[1],  BINDINGS_DEFAULT[2],  BINDINGS_DEFAULT[3],  BINDINGS_DEFAULT[4],
    BINDINGS_DEFAULT[5],  BINDINGS_DEFAULT[6],  BINDINGS_DEFAULT[7],  BINDINGS_DEFAULT[8],  BINDINGS_DEFAULT[9],
    BINDINGS_DEFAULT[10], BINDINGS_DEFAULT[11], BINDINGS_DEFAULT[12], BINDINGS_DEFAULT[13], BINDINGS_DEFAULT[14],
    BINDINGS_DEFAULT[15], BINDINGS_DEFAULT[16], BINDINGS_DEFAULT[17], BINDINGS_DEFAULT[18], BINDINGS_DEFAULT[19],
    BINDINGS_DEFAULT[20], BINDINGS_DEFAULT[21], BINDINGS_DEFAULT[22], BINDINGS_DEFAULT[23], BINDINGS_DEFAULT[24],
    BINDINGS_DEFAULT[25], BINDINGS_DEFAULT[26], BINDINGS_DEFAULT[27], BINDINGS_DEFAULT[28], BINDINGS_DEFAULT[29],
    BINDINGS_DEFAULT[30], BINDINGS_DEFAULT[31],
};

std::uint32_t actions_down = 0;
std::uint32_t actions_prev = 0;
// Null while no capture is pending; otherwise it points into an array of static lifetime, so the
// pointer cannot dangle.
ActionBinding* capture_slot = nullptr;

// Returns the live slot itself, so writes through the result change the current binding. Null
// means a null or unknown name, which form_activate relies on to leave a pending capture alone.
ActionBinding* binding_find(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    // Stopping at the null name also keeps strcmp from receiving a null pointer.
    for (int i = 0; i < BINDING_SLOTS && bindings[i].name != nullptr; ++i) {
        if (std::strcmp(bindings[i].name, name) == 0) {
            return &bindings[i];
        }
    }
    return nullptr;
}
