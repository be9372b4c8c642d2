// The bindings table: its defaults, the walk's bounds and the exact name lookup.
#include "input/bindings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cstring>
#include <string>

namespace {

// Names are compared by content, so two tables holding the same text at different addresses still
// match. strcmp must not be given a null pointer, so when either name is null the pointers are
// compared instead: two unnamed slots are equal, a named and an unnamed one are not.
bool same_binding(const ActionBinding& a, const ActionBinding& b) {
    const bool names = (a.name == nullptr || b.name == nullptr) ? a.name == b.name : std::strcmp(a.name, b.name) == 0;
    return names && a.source == b.source && a.joystick == b.joystick && a.key == b.key && a.control == b.control;
}

// The controls every run starts from, as the players' documentation lists them.
constexpr ActionBinding EXPECTED_DEFAULTS[] = {
    {.name = "up", .source = SOURCE_AXIS_MINUS, .joystick = 0, .key = 273, .control = 1},
    {.name = "down", .source = SOURCE_AXIS_PLUS, .joystick = 0, .key = 274, .control = 1},
    {.name = "left", .source = SOURCE_AXIS_MINUS, .joystick = 0, .key = 276, .control = 0},
    {.name = "right", .source = SOURCE_AXIS_PLUS, .joystick = 0, .key = 275, .control = 0},
    {.name = "jump", .source = SOURCE_BUTTON, .joystick = 0, .key = 122, .control = 0},
    {.name = "shoot", .source = SOURCE_BUTTON, .joystick = 0, .key = 120, .control = 2},
    {.name = "switch_left", .source = SOURCE_BUTTON, .joystick = 0, .key = 97, .control = 4},
    {.name = "switch_right", .source = SOURCE_BUTTON, .joystick = 0, .key = 115, .control = 5},
    {.name = "inventory", .source = SOURCE_BUTTON, .joystick = 0, .key = 113, .control = 7},
    {.name = "map", .source = SOURCE_BUTTON, .joystick = 0, .key = 119, .control = 6},
    {.name = "pause", .source = SOURCE_NONE, .joystick = 0, .key = 27, .control = 0},
    {.name = "chat", .source = SOURCE_NONE, .joystick = 0, .key = 13, .control = 0},
    {.name = "chatlog", .source = SOURCE_NONE, .joystick = 0, .key = 96, .control = 0},
    {.name = "shoot_up", .source = SOURCE_AXIS_MINUS, .joystick = 0, .key = 0, .control = 3},
    {.name = "shoot_down", .source = SOURCE_AXIS_PLUS, .joystick = 0, .key = 0, .control = 3},
    {.name = "shoot_left", .source = SOURCE_AXIS_MINUS, .joystick = 0, .key = 0, .control = 4},
    {.name = "shoot_right", .source = SOURCE_AXIS_PLUS, .joystick = 0, .key = 0, .control = 4},
};
constexpr int EXPECTED_ACTIONS = static_cast<int>(std::size(EXPECTED_DEFAULTS));

// Every test starts from and leaves behind the start-up state.
class Bindings : public ::testing::Test {
  protected:
    // Puts back the whole table, names included, since tests here overwrite names as well as keys.
    // There is no matching SetUp, so the first test to run sees the globals as the program
    // initialised them, and later ones see this reset.
    void TearDown() override {
        std::copy(std::begin(BINDINGS_DEFAULT), std::end(BINDINGS_DEFAULT), std::begin(bindings));
        capture_slot = nullptr;
        actions_down = 0;
        actions_prev = 0;
    }
};

TEST_F(Bindings, StartUpStateIsTheDefaultTable) {
    // Pins the length of the expected table. A failed ASSERT ends the test here, before the loop
    // would compare slots against a list of another size.
    ASSERT_EQ(EXPECTED_ACTIONS, 17);
    for (int i = 0; i < BINDING_SLOTS; ++i) {
        // Slots 17 and up have no entry in the expected list and must equal an empty
        // ActionBinding{}, which keeps leftover data out of the unused tail.
        const ActionBinding expected = i < EXPECTED_ACTIONS ? EXPECTED_DEFAULTS[i] : ActionBinding{};
        EXPECT_TRUE(same_binding(BINDINGS_DEFAULT[i], expected)) << "default slot " << i;
        EXPECT_TRUE(same_binding(bindings[i], expected)) << "live slot " << i;
    }
    EXPECT_EQ(actions_down, 0u);
    EXPECT_EQ(actions_prev, 0u);
    EXPECT_EQ(capture_slot, nullptr);
}

TEST_F(Bindings, DefaultActionsOwnBitsZeroToSixteenOnly) {
    std::uint32_t owned = 0;
    for (int i = 0; i < BINDING_SLOTS && bindings[i].name != nullptr; ++i) {
        // Slot i owns bit i. The 17 named slots 0 to 16 give 2^17 - 1 = 0x1FFFF; a null name at
        // slot 16 would leave 0xFFFF. The one is unsigned and 32 bits wide, so even a shift by 31
        // is well defined.
        owned |= std::uint32_t{1} << i;
    }
    EXPECT_EQ(owned, 0x0001FFFFu);
}

TEST_F(Bindings, FindComparesNamesExactly) {
    struct Case {
        const char* name;
        int slot; // -1: not found
    };
    // The hits include names that begin with another name: a lookup matching only the stored
    // name's length would return slot 5 for "shoot_up" and slot 11 for "chatlog". The misses
    // differ by case, a trailing space or a cut-off end.
    constexpr Case cases[] = {
        {.name = "up", .slot = 0},           {.name = "shoot", .slot = 5},    {.name = "shoot_up", .slot = 13},
        {.name = "shoot_right", .slot = 16}, {.name = "chatlog", .slot = 12}, {.name = "chat", .slot = 11},
        {.name = "Shoot", .slot = -1},       {.name = "SHOOT", .slot = -1},   {.name = "shoot ", .slot = -1},
        {.name = "sho", .slot = -1},         {.name = "shoot_", .slot = -1},  {.name = "", .slot = -1},
        {.name = "fly", .slot = -1},
    };
    for (const Case& c : cases) {
        // The sign is tested before indexing, so -1 never reaches the table. Comparing pointers
        // demands the live slot itself, not an equal entry elsewhere.
        ActionBinding* expected = c.slot < 0 ? nullptr : &bindings[c.slot];
        EXPECT_EQ(binding_find(c.name), expected) << '"' << c.name << '"';
    }
}

TEST_F(Bindings, FindStopsAtTheFirstNullName) {
    // Slot 3 is "right", so the walk sees slots 0 to 2 and then ends.
    bindings[3].name = nullptr;
    EXPECT_EQ(binding_find("up"), &bindings[0]);
    EXPECT_EQ(binding_find("right"), nullptr);
    // Slots behind the gap are never seen, though they still hold names.
    EXPECT_EQ(binding_find("jump"), nullptr);
    EXPECT_EQ(binding_find("shoot_right"), nullptr);
}

TEST_F(Bindings, FirstSlotOfADuplicatedNameWins) {
    bindings[20] = {.name = "jump", .source = SOURCE_BUTTON, .joystick = 1, .key = 0, .control = 9};
    // Slots 17 and 18 directly follow the last default, so the walk reaches both. Their keys
    // differ but the name is the same; a search that kept the last match would return slot 18.
    bindings[17] = {.name = "dash", .source = SOURCE_NONE, .joystick = 0, .key = 100, .control = 0};
    bindings[18] = {.name = "dash", .source = SOURCE_NONE, .joystick = 0, .key = 101, .control = 0};
    EXPECT_EQ(binding_find("jump"), &bindings[4]);
    EXPECT_EQ(binding_find("dash"), &bindings[17]);
}

// With every slot named there is no null to stop at: the walk ends after slot 31 (a read past the
// table would show under AddressSanitizer).
TEST_F(Bindings, FindWithAllSlotsNamedStopsAfterTheLastSlot) {
    // The bindings store bare pointers into these strings. Static storage keeps the text alive
    // after the body returns, until TearDown has replaced the pointers.
    static std::string names[BINDING_SLOTS];
    for (int i = 0; i < BINDING_SLOTS; ++i) {
        // The string gets its final value before c_str() is taken, because a later assignment
        // could invalidate the pointer.
        names[i] = "action" + std::to_string(i);
        bindings[i].name = names[i].c_str();
    }
    EXPECT_EQ(binding_find("action0"), &bindings[0]);
    EXPECT_EQ(binding_find("action31"), &bindings[31]);
    // A name that matches nothing forces the walk through all the slots, which is where a missing
    // bound would show.
    EXPECT_EQ(binding_find("action32"), nullptr);
    EXPECT_EQ(binding_find("up"), nullptr);
}

} // namespace
