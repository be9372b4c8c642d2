// Key names, joystick control names and the two columns of a binding row.
// The row drawing cases need a window: run under scripts/with-xvfb.sh.

#include "draw/font.h"
#include "input/bindings.h"
#include "input/names.h"
#include "input/pads.h"
#include "support/fake_ticks.h"
#include "support/gl_record.h"

#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// Everything these tests change is global, so a case starts from a known state only after this
// call: default bindings, no pending capture, no joystick of the named layout, the fake clock
// reset.
void reset_input_state() {
    // Copying the defaults back also undoes what a test wrote through the pointer that
    // binding_find returned.
    std::copy(std::begin(BINDINGS_DEFAULT), std::end(BINDINGS_DEFAULT), std::begin(bindings));
    capture_slot = nullptr;
    std::memset(pad_named_layout, 0, sizeof pad_named_layout);
    fake_ticks.reset();
}

// One bit per joystick, eight to a byte: joystick 9 sets mask 0x02 of byte 1, joystick 255 mask
// 0x80 of byte 31. It only adds bits, so marks pile up until reset_input_state clears the table.
void set_named(std::uint8_t joystick) {
    pad_named_layout[joystick / 8] = static_cast<std::uint8_t>(pad_named_layout[joystick / 8] | (1u << (joystick % 8)));
}

struct KeyCase {
    std::uint32_t key;
    const char* text;
};

// Codes just beside the named ones (1, 31, 128, 272, 277) must fall through to "key" plus the
// decimal code, while 0 gives an empty text and not "key0". The largest code checks that the
// number is printed unsigned; its text is 13 characters, so the buffer needs at least 14 bytes.
TEST(KeyName, FollowsTheKeyTable) {
    const KeyCase cases[] = {
        {0, ""},         {8, "backsp"},   {9, "tab"},      {12, "clear"},   {13, "enter"},
        {19, "pause"},   {27, "esc"},     {32, "space"},   {33, "!"},       {96, "`"},
        {122, "z"},      {126, "~"},      {127, "del"},    {273, "up"},     {274, "down"},
        {275, "right"},  {276, "left"},   {1, "key1"},     {31, "key31"},   {128, "key128"},
        {272, "key272"}, {277, "key277"}, {282, "key282"}, {304, "key304"}, {4294967295u, "key4294967295"},
    };
    for (const KeyCase& c : cases) {
        EXPECT_STREQ(key_name(c.key), c.text) << "key " << c.key;
    }
}

// The range stops short of its neighbours on purpose: 32 is "space" and 127 is "del", words and
// not the characters themselves.
TEST(KeyName, EveryPrintableCharacterNamesItself) {
    for (std::uint32_t key = 33; key <= 126; ++key) {
        EXPECT_EQ(std::string(key_name(key)), std::string(1, static_cast<char>(key))) << "key " << key;
    }
}

// A row is checked twice, once with its joystick marked as named and once without. The source is a
// plain byte, so that a row can also hold values that are no source kind.
struct ControlCase {
    std::uint8_t source;
    std::uint8_t joystick;
    std::uint8_t control;
    const char* named;   // on a joystick of the named layout
    const char* generic; // on any other joystick
};

// Axis 5 and button 10 are the first controls past the layout's own names, so both columns hold
// the generic text. A named hat ignores its number: hat 1 up is "D-pad Up", but "hat1up" on other
// joysticks. Sources without a control must give an empty string, since EXPECT_STREQ tells a null
// pointer from "".
TEST(ControlName, NamedLayoutAndGenericNames) {
    const ControlCase cases[] = {
        {SOURCE_AXIS_PLUS, 0, 0, "Right", "axis0"},
        {SOURCE_AXIS_PLUS, 0, 1, "Down", "axis1"},
        {SOURCE_AXIS_PLUS, 0, 2, "Left Trigger", "axis2"},
        {SOURCE_AXIS_PLUS, 0, 3, "RStick Down", "axis3"},
        {SOURCE_AXIS_PLUS, 0, 4, "RStick Right", "axis4"},
        {SOURCE_AXIS_PLUS, 1, 5, "axis5", "axis5"},
        {SOURCE_AXIS_MINUS, 0, 0, "Left", "-axis0"},
        {SOURCE_AXIS_MINUS, 0, 1, "Up", "-axis1"},
        {SOURCE_AXIS_MINUS, 0, 2, "Right Trigger", "-axis2"},
        {SOURCE_AXIS_MINUS, 0, 3, "RStick Up", "-axis3"},
        {SOURCE_AXIS_MINUS, 0, 4, "RStick Left", "-axis4"},
        {SOURCE_AXIS_MINUS, 1, 5, "-axis5", "-axis5"},
        {SOURCE_BUTTON, 0, 0, "A Button", "btn0"},
        {SOURCE_BUTTON, 0, 1, "B Button", "btn1"},
        {SOURCE_BUTTON, 0, 2, "X Button", "btn2"},
        {SOURCE_BUTTON, 0, 3, "Y Button", "btn3"},
        {SOURCE_BUTTON, 0, 4, "Left Bumper", "btn4"},
        {SOURCE_BUTTON, 0, 5, "Right Bumper", "btn5"},
        {SOURCE_BUTTON, 0, 6, "Back", "btn6"},
        {SOURCE_BUTTON, 0, 7, "Start", "btn7"},
        {SOURCE_BUTTON, 0, 8, "LStick", "btn8"},
        {SOURCE_BUTTON, 0, 9, "RStick", "btn9"},
        {SOURCE_BUTTON, 0, 10, "btn10", "btn10"},
        {SOURCE_BUTTON, 1, 12, "btn12", "btn12"},
        {SOURCE_BUTTON, 9, 255, "btn255", "btn255"},
        {SOURCE_HAT_UP, 0, 0, "D-pad Up", "hat0up"},
        {SOURCE_HAT_RIGHT, 0, 0, "D-pad Right", "hat0right"},
        {SOURCE_HAT_DOWN, 0, 0, "D-pad Down", "hat0down"},
        {SOURCE_HAT_LEFT, 0, 0, "D-pad Left", "hat0left"},
        {SOURCE_HAT_UP, 1, 1, "D-pad Up", "hat1up"},
        {SOURCE_HAT_RIGHT, 255, 255, "D-pad Right", "hat255right"},
        {SOURCE_NONE, 0, 3, "", ""},
        {8, 0, 1, "", ""},
        {255, 0, 1, "", ""},
    };
    for (bool named : {false, true}) {
        for (const ControlCase& c : cases) {
            // Needed in each round: a bit set for an earlier row's joystick would otherwise still
            // be set in this one.
            reset_input_state();
            if (named) {
                set_named(c.joystick);
            }
            const ActionBinding slot{
                .name = "x", .source = c.source, .joystick = c.joystick, .key = 0, .control = c.control};
            // The casts to int make the message show numbers; a std::uint8_t would be streamed as
            // a character.
            EXPECT_STREQ(control_name(&slot), named ? c.named : c.generic)
                << "source " << int(c.source) << " joystick " << int(c.joystick) << " control " << int(c.control)
                << (named ? " named" : " generic");
        }
    }
}

// Joysticks 8 and 0 share the bit position but not the byte, and 8 and 9 share the byte but not
// the bit. A lookup that dropped the byte index would misname joystick 0, and one that tested the
// whole byte would misname joystick 9.
TEST(ControlName, OnlyTheJoysticksOwnBitCounts) {
    reset_input_state();
    set_named(8); // byte 1, bit 0
    const ActionBinding on8{.name = "x", .source = SOURCE_BUTTON, .joystick = 8, .key = 0, .control = 0};
    const ActionBinding on0{.name = "x", .source = SOURCE_BUTTON, .joystick = 0, .key = 0, .control = 0};
    const ActionBinding on9{.name = "x", .source = SOURCE_BUTTON, .joystick = 9, .key = 0, .control = 0};
    EXPECT_STREQ(control_name(&on8), "A Button");
    EXPECT_STREQ(control_name(&on0), "btn0");
    EXPECT_STREQ(control_name(&on9), "btn0");
}

// Each source kind formats into its own buffer: names of different kinds taken one after another
// all stay intact, as do key names.
TEST(ControlName, EachSourceKindKeepsItsOwnBuffer) {
    // With no joystick named, the texts have to be formatted with their numbers, which is what
    // puts the buffers to use.
    reset_input_state();
    const char* expected[] = {"axis11", "-axis12", "hat13up", "hat14right", "hat15down", "hat16left", "btn17"};
    // Holds the returned pointers themselves; copies of the texts would hide a later call
    // overwriting an earlier name.
    std::vector<const char*> names;
    // Relies on the source kinds being consecutive, from 1 for the positive axis to 7 for the
    // button. The control is 10 plus the source, so the texts differ in number too: source 3 gives
    // "hat13up".
    for (std::uint8_t source = SOURCE_AXIS_PLUS; source <= SOURCE_BUTTON; ++source) {
        const ActionBinding slot{
            .name = "x", .source = source, .joystick = 0, .key = 0, .control = static_cast<std::uint8_t>(10 + source)};
        names.push_back(control_name(&slot));
    }
    const char* key = key_name(282);
    // The comparison waits until all the names have been taken, the key name included, so that an
    // overwritten buffer shows.
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_STREQ(names[i], expected[i]);
    }
    EXPECT_STREQ(key, "key282");
}

// Draws rows into a real window and compares the recorded text draws. The state is reset after a
// test as well as before it, because some tests leave a capture pending and the fake clock set,
// which would reach tests outside this fixture.
class BindingRow : public testing::Test {
  protected:
    void SetUp() override {
        glrec::open_window();
        reset_input_state();
    }
    void TearDown() override { reset_input_state(); }

    // Draws the row and checks that exactly these texts came out, in this order.
    static std::string draw(const char* action, std::uint16_t margin, std::uint16_t y,
                            const std::vector<glrec::TextDraw>& expected) {
        // The recording encloses the row drawing alone, so no other text can enter the comparison.
        // The result is an empty string on a match, hence the comparisons with "" in the tests.
        glrec::start();
        binding_row_draw(action, margin, y);
        glrec::stop();
        return glrec::expect_texts(expected);
    }
};

struct RowCase {
    const char* action;
    const char* key;         // null: no key column
    const char* named_pad;   // joystick column on a pad of the named layout; null: none
    const char* generic_pad; // joystick column otherwise
};

TEST_F(BindingRow, DefaultBindingsWithAndWithoutTheNamedLayout) {
    const RowCase cases[] = {
        {"up", "up", "j0:Up", "j0:-axis1"},
        {"down", "down", "j0:Down", "j0:axis1"},
        {"left", "left", "j0:Left", "j0:-axis0"},
        {"right", "right", "j0:Right", "j0:axis0"},
        {"jump", "z", "j0:A Button", "j0:btn0"},
        {"shoot", "x", "j0:X Button", "j0:btn2"},
        {"switch_left", "a", "j0:Left Bumper", "j0:btn4"},
        {"switch_right", "s", "j0:Right Bumper", "j0:btn5"},
        {"inventory", "q", "j0:Start", "j0:btn7"},
        {"map", "w", "j0:Back", "j0:btn6"},
        {"pause", "esc", nullptr, nullptr},
        {"chat", "enter", nullptr, nullptr},
        {"chatlog", "`", nullptr, nullptr},
        {"shoot_up", nullptr, "j0:RStick Up", "j0:-axis3"},
        {"shoot_down", nullptr, "j0:RStick Down", "j0:axis3"},
        {"shoot_left", nullptr, "j0:RStick Left", "j0:-axis4"},
        {"shoot_right", nullptr, "j0:RStick Right", "j0:axis4"},
    };
    for (bool named : {false, true}) {
        for (const RowCase& c : cases) {
            reset_input_state();
            if (named) {
                // Joystick 0 is enough, as the default joystick bindings listed above are all on
                // it ("j0:").
                set_named(0);
            }
            std::vector<glrec::TextDraw> expected;
            // The order of the two pushes matters: the key column is drawn first, at margin + 160
            // (here 200), then the joystick column at margin + 220 (here 260).
            if (c.key != nullptr) {
                expected.push_back({c.key, 40 + 160, 24, 2});
            }
            if (const char* pad = named ? c.named_pad : c.generic_pad) {
                expected.push_back({pad, 40 + 220, 24, 2});
            }
            EXPECT_EQ(draw(c.action, 40, 24, expected), "") << c.action << (named ? " named" : " generic");
        }
    }
}

TEST_F(BindingRow, ReboundControls) {
    // Joystick 1 has the named layout, yet button 12 and axis 5 lie beyond its names and stay
    // generic below; only the hat shows a layout name.
    set_named(1);
    // The pointer leads into the live table, so the assignments below are what the next draw
    // shows. They replace the whole slot, so each repeats the name by which the row is found.
    ActionBinding* jump = binding_find("jump");
    ASSERT_NE(jump, nullptr);

    *jump = {.name = "jump", .source = SOURCE_BUTTON, .joystick = 1, .key = 282, .control = 12};
    EXPECT_EQ(draw("jump", 0, 8, {{"key282", 160, 8, 2}, {"j1:btn12", 220, 8, 2}}), "");
    *jump = {.name = "jump", .source = SOURCE_AXIS_PLUS, .joystick = 1, .key = 304, .control = 5};
    EXPECT_EQ(draw("jump", 0, 8, {{"key304", 160, 8, 2}, {"j1:axis5", 220, 8, 2}}), "");
    *jump = {.name = "jump", .source = SOURCE_AXIS_MINUS, .joystick = 1, .key = 0, .control = 5};
    // Key 0 means no key: the column is left out and the joystick column keeps its place at 220.
    EXPECT_EQ(draw("jump", 0, 8, {{"j1:-axis5", 220, 8, 2}}), "");
    *jump = {.name = "jump", .source = SOURCE_HAT_UP, .joystick = 1, .key = 0, .control = 1};
    EXPECT_EQ(draw("jump", 0, 8, {{"j1:D-pad Up", 220, 8, 2}}), "");
    // A joystick index that is not named gets the generic name, whatever joystick 1 is.
    *jump = {.name = "jump", .source = SOURCE_HAT_LEFT, .joystick = 200, .key = 0, .control = 1};
    EXPECT_EQ(draw("jump", 0, 8, {{"j200:hat1left", 220, 8, 2}}), "");
}

TEST_F(BindingRow, UnboundUnknownAndOutOfRangeSourcesShowNoColumn) {
    ActionBinding* jump = binding_find("jump");
    ASSERT_NE(jump, nullptr);
    // Unbound as binding_clear leaves it: the row keeps its label only.
    jump->key = 0;
    // Both fields have to be cleared, as each column depends on its own: with the key alone at 0,
    // "j0:btn0" would still be drawn.
    jump->source = SOURCE_NONE;
    EXPECT_EQ(draw("jump", 0, 8, {}), "");
    // A source value past the last kind is no joystick control.
    jump->key = 122;
    // The kinds end at 7, the button. The "j0:" prefix must vanish along with the control's name.
    jump->source = 8;
    EXPECT_EQ(draw("jump", 0, 8, {{"z", 160, 8, 2}}), "");
    // No slot of that name, exactly: nothing at all.
    EXPECT_EQ(draw("no such action", 0, 8, {}), "");
    // Differs from "jump" in case only, so the lookup must be case-sensitive.
    EXPECT_EQ(draw("Jump", 0, 8, {}), "");
    // A row without an action, also while a capture is pending on another row.
    EXPECT_EQ(draw(nullptr, 0, 8, {}), "");
    // A row without an action must not be taken for the capturing one. The clock is put in the
    // visible phase because in the hidden phase the check would pass either way.
    capture_slot = jump;
    fake_ticks = 125; // the blink phase is on
    EXPECT_EQ(draw(nullptr, 0, 8, {}), "");
}

// The marks show while ticks / 125 is odd: 124 gives 0 (hidden), 125 and 249 give 1 (shown), 250
// gives 2 (hidden). Near the top of the 32-bit range, 4294967125 gives 34359737 (shown) and
// 4294967295 gives 34359738 (hidden).
TEST_F(BindingRow, PendingCaptureBlinksInBothColumns) {
    capture_slot = binding_find("jump");
    ASSERT_NE(capture_slot, nullptr);
    struct BlinkCase {
        Uint32 ticks;
        bool on;
    };
    const BlinkCase cases[] = {{0, false},   {124, false}, {125, true},          {249, true},        {250, false},
                               {374, false}, {375, true},  {4294967295u, false}, {4294967125u, true}};
    for (const BlinkCase& c : cases) {
        fake_ticks = c.ticks;
        // Stays empty in the hidden phase: a capturing row does not fall back to its current names
        // "z" and "j0:btn0".
        std::vector<glrec::TextDraw> expected;
        if (c.on) {
            expected = {{"??", 48 + 160, 24, 2}, {"??", 48 + 220, 24, 2}};
        }
        EXPECT_EQ(draw("jump", 48, 24, expected), "") << "ticks " << c.ticks;
    }
    // Another row is not affected by the pending capture.
    fake_ticks = 125;
    EXPECT_EQ(draw("shoot", 48, 24, {{"x", 208, 24, 2}, {"j0:btn2", 268, 24, 2}}), "");
}

// The margin itself fits in 16 bits and only the sums overflow: 65660 - 65536 = 124 and 65720 -
// 65536 = 184. Column positions computed in a wider type would fail here.
TEST_F(BindingRow, ColumnsWrapAt16Bits) {
    // 65500 + 160 and 65500 + 220 wrap to 124 and 184.
    EXPECT_EQ(draw("jump", 65500, 8, {{"z", 124, 8, 2}, {"j0:btn0", 184, 8, 2}}), "");
}

} // namespace
