// The event pump's decisions as pure functions, on tables of its own: the walk over the bindings,
// controls shared by several slots, source values no code produces, the resize size and the six
// navigating action names. No SDL call is made.
#include "input/poll.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The sym can be a plain character such as 'k', because SDL 1.2 key symbols for printable ASCII
// keys equal the character code.
SDL_Event key_event(std::uint8_t type, std::uint32_t sym) {
    SDL_Event event{};
    event.type = type;
    event.key.keysym.sym = static_cast<SDLKey>(sym);
    return event;
}

SDL_Event button_event(std::uint8_t type, std::uint8_t which, std::uint8_t button) {
    SDL_Event event{};
    event.type = type;
    event.jbutton.which = which;
    event.jbutton.button = button;
    return event;
}

TEST(PollRoute, TheWalkStopsAtTheFirstNullNameAndAfterSlot31) {
    // One entry more than the walk may visit. With no null name among them, only the slot bound
    // can end the walk.
    ActionBinding table[BINDING_SLOTS + 1] = {};
    // The table keeps bare c_str() pointers, so these strings must outlive every call below and
    // must not be changed after the loop.
    std::string storage[BINDING_SLOTS + 1];
    for (int i = 0; i <= BINDING_SLOTS; ++i) {
        storage[i] = "a" + std::to_string(i);
        table[i] = {.name = storage[i].c_str(), .source = SOURCE_BUTTON, .joystick = 0, .key = 'k', .control = 3};
    }
    // One slot past the 32 is named too: it must never be reached.
    const SDL_Event down = key_event(SDL_KEYDOWN, 'k');
    // The key matches although each source is SOURCE_BUTTON, so a binding's key counts beside its
    // source. Bit i stands for slot i, and 32 matching slots fill both words.
    SlotWrites all = input_slot_writes(down, INPUT_FREE, table);
    EXPECT_EQ(all.mask, 0xFFFFFFFFu);
    EXPECT_EQ(all.value, 0xFFFFFFFFu);

    // A release selects the same slots but writes zeros: mask tells which slots change, value what
    // they become.
    SlotWrites up = input_slot_writes(key_event(SDL_KEYUP, 'k'), INPUT_FREE, table);
    EXPECT_EQ(up.mask, 0xFFFFFFFFu);
    EXPECT_EQ(up.value, 0u);

    table[5].name = nullptr; // slots behind the first null name are never seen
    // Joystick 0 and button 3 match the bindings' joystick and control. Slots 0 to 4 give 0x1F,
    // although slots 6 to 31 still have names.
    SlotWrites cut = input_slot_writes(button_event(SDL_JOYBUTTONDOWN, 0, 3), INPUT_FORM, table);
    EXPECT_EQ(cut.mask, 0x1Fu);
    EXPECT_EQ(cut.value, 0x1Fu);
}

TEST(PollRoute, SlotsSharingAControlAllFollowItAndUnknownSourcesMatchNothing) {
    const ActionBinding table[] = {
        {.name = "a", .source = SOURCE_AXIS_PLUS, .joystick = 2, .key = 0, .control = 1},
        {.name = "b", .source = SOURCE_AXIS_MINUS, .joystick = 2, .key = 0, .control = 1},
        {.name = "c", .source = SOURCE_AXIS_PLUS, .joystick = 2, .key = 0, .control = 1},
        {.name = "d", .source = 8, .joystick = 2, .key = 0, .control = 1},
        {.name = "e", .source = 255, .joystick = 2, .key = 0, .control = 1},
        {.name = "f", .source = SOURCE_AXIS_PLUS, .joystick = 3, .key = 0, .control = 1},
        {.name = nullptr, .source = 0, .joystick = 0, .key = 0, .control = 0},
    };
    SDL_Event event{};
    event.type = SDL_JOYAXISMOTION;
    event.jaxis.which = 2;
    event.jaxis.axis = 1;
    event.jaxis.value = 30000;
    // Slots 0, 1 and 2 share axis 1 of joystick 2, so the mask is 0x07. The two plus slots are
    // set, 0x01 + 0x04 = 0x05, and the minus slot is written as 0. Sources 8 and 255, and joystick
    // 3, leave bits 3 to 5 clear.
    SlotWrites plus = input_slot_writes(event, INPUT_FREE, table);
    EXPECT_EQ(plus.mask, 0x07u);
    EXPECT_EQ(plus.value, 0x05u);

    event.jaxis.value = -30000;
    // The opposite deflection writes the same three slots, so one event sets slot 1 and clears
    // slots 0 and 2.
    SlotWrites minus = input_slot_writes(event, INPUT_FORM, table);
    EXPECT_EQ(minus.mask, 0x07u);
    EXPECT_EQ(minus.value, 0x02u);

    EXPECT_EQ(input_slot_writes(event, INPUT_CAPTURE, table).mask, 0u)
        << "an axis in a capture is captured, not written";
}

TEST(PollRoute, AResizeKeepsTheLow16BitsOfTheSize) {
    SDL_Event event{};
    event.type = SDL_VIDEORESIZE;
    // 65536 + 640 is 0x10280; its low 16 bits, 0x0280, are 640 again.
    event.resize.w = 65536 + 640;
    event.resize.h = 480;
    for (InputMode mode : {INPUT_FREE, INPUT_FORM, INPUT_CAPTURE}) {
        const EventRoute route = input_route(event, mode);
        EXPECT_TRUE(route.resize);
        EXPECT_EQ(route.width, 640);
        EXPECT_EQ(route.height, 480);
        EXPECT_FALSE(route.quit || route.capture || route.command_count != 0);
    }
}

TEST(PollRoute, AHatInAllFourDirectionsGivesFourCommandsInOrder) {
    SDL_Event event{};
    event.type = SDL_JOYHATMOTION;
    // Up 1, right 2, down 4 and left 8 together. Opposite directions do not cancel, and the
    // commands come as up, down, left, right, not in bit order.
    event.jhat.value = 0x0F;
    const EventRoute route = input_route(event, INPUT_FREE);
    ASSERT_EQ(route.command_count, 4);
    EXPECT_EQ(route.commands[0], COMMAND_FOCUS_PREV);
    EXPECT_EQ(route.commands[1], COMMAND_FOCUS_NEXT);
    EXPECT_EQ(route.commands[2], COMMAND_VALUE_DECREASE);
    EXPECT_EQ(route.commands[3], COMMAND_VALUE_INCREASE);
}

TEST(PollRoute, OnlySixActionNamesNavigateAndTheyCompareExactly) {
    struct Case {
        const char* name;
        FormCommand command;
    };
    // Names that merely contain a direction, differ in case or carry a trailing space give no
    // command, and neither do an empty or a null name.
    const Case cases[] = {
        {"up", COMMAND_FOCUS_PREV},
        {"down", COMMAND_FOCUS_NEXT},
        {"left", COMMAND_VALUE_DECREASE},
        {"right", COMMAND_VALUE_INCREASE},
        {"jump", COMMAND_ACTIVATE},
        {"shoot", COMMAND_ACTIVATE},
        {"shoot_up", COMMAND_NONE},
        {"switch_left", COMMAND_NONE},
        {"pause", COMMAND_NONE},
        {"Up", COMMAND_NONE},
        {"up ", COMMAND_NONE},
        {"", COMMAND_NONE},
        {nullptr, COMMAND_NONE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(input_action_command(c.name), c.command) << (c.name ? c.name : "(null)");
    }
}

} // namespace
