// Binding capture and the input mode: which half of a binding a capture replaces, unbinding the
// focused row, and the mode answered in every state.
#include "forms/form.h"
#include "input/bindings.h"
#include "input/capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace {

// The first two rows name real actions. "Jump" differs from the slot name "jump" only in case, so
// the exact lookup finds nothing for it, and the fourth row has no name to look up at all.
FormItem binding_rows[] = {
    {.kind = ITEM_BINDING, .label = "Jump", .data = {.action = "jump"}},
    {.kind = ITEM_BINDING, .label = "Up", .data = {.action = "up"}},
    {.kind = ITEM_BINDING, .label = "Wrong case", .data = {.action = "Jump"}},
    {.kind = ITEM_BINDING, .label = "No action", .data = {.action = nullptr}},
    {.kind = ITEM_END},
};
FormItem controls_form[] = {
    {.kind = ITEM_BUTTON, .label = "Back"},
    {.kind = ITEM_LIST, .data = {.items = binding_rows}, .extra = {.list = {.rows = 3, .scroll = 0}}},
    {.kind = ITEM_END},
};
// Focus positions in controls_form.
constexpr std::uint16_t FOCUS_BACK = 0;
// The list entry takes no focus position of its own; its rows are counted in its place. After
// "Back" at 0 come "Jump" at 1, "Up" at 2, "Wrong case" at 3 and "No action" at 4.
constexpr std::uint16_t FOCUS_JUMP = 1;
constexpr std::uint16_t FOCUS_WRONG_CASE = 3;
constexpr std::uint16_t FOCUS_NO_ACTION = 4;

class Capture : public ::testing::Test {
  protected:
    // The tests drive the code through these globals, so a pending capture or an open form left
    // behind would change the mode the next test starts in.
    void TearDown() override {
        std::copy(std::begin(BINDINGS_DEFAULT), std::end(BINDINGS_DEFAULT), std::begin(bindings));
        capture_slot = nullptr;
        actions_down = 0;
        active_form = nullptr;
        focus_index = 0;
    }
};

TEST_F(Capture, InputModeInEveryState) {
    struct Case {
        bool capture_pending;
        bool form_open;
        InputMode mode;
    };
    // A pending capture outranks an open form, and a form outranks free play. The last case shows
    // that a capture counts even with no form open.
    constexpr Case cases[] = {
        {.capture_pending = false, .form_open = false, .mode = INPUT_FREE},
        {.capture_pending = false, .form_open = true, .mode = INPUT_FORM},
        {.capture_pending = true, .form_open = true, .mode = INPUT_CAPTURE},
        {.capture_pending = true, .form_open = false, .mode = INPUT_CAPTURE},
    };
    for (const Case& c : cases) {
        // Only null or non-null matters for the mode; slot 4 is an arbitrary target.
        capture_slot = c.capture_pending ? &bindings[4] : nullptr;
        active_form = c.form_open ? controls_form : nullptr;
        EXPECT_EQ(input_mode(), c.mode) << "capture " << c.capture_pending << ", form " << c.form_open;
    }
}

TEST_F(Capture, FinishReplacesOneHalfAndKeepsTheOther) {
    struct Case {
        const char* action;
        // SOURCE_NONE marks the captured input as a key, which replaces only the key field.
        // Another value replaces source, joystick and control together.
        std::uint8_t source;
        std::uint8_t joystick;
        // Holds a key code or a joystick control number, depending on source. Controls are cut to
        // 8 bits: 0x1FF05 becomes 5, 0x100 becomes 0 and 0x1C8 becomes 0xC8, which is 200.
        std::uint32_t code;
        // Leaves the name out; the name is checked against action instead, so the fields are
        // compared one by one.
        ActionBinding expected;
    };
    // clang-format off
    const Case cases[] = {
        // Keys: the joystick half stays, whatever the key.
        {.action = "up", .source = SOURCE_NONE, .joystick = 0, .code = 13,
         .expected = {.source = SOURCE_AXIS_MINUS, .joystick = 0, .key = 13, .control = 1}},
        {.action = "jump", .source = SOURCE_NONE, .joystick = 0, .code = 27,
         .expected = {.source = SOURCE_BUTTON, .joystick = 0, .key = 27, .control = 0}},
        {.action = "shoot_up", .source = SOURCE_NONE, .joystick = 0, .code = 285,
         .expected = {.source = SOURCE_AXIS_MINUS, .joystick = 0, .key = 285, .control = 3}},
        {.action = "pause", .source = SOURCE_NONE, .joystick = 0, .code = 8,
         .expected = {.source = SOURCE_NONE, .joystick = 0, .key = 8, .control = 0}},
        // Joystick controls: the key stays; the control is the code's low 8 bits.
        {.action = "jump", .source = SOURCE_BUTTON, .joystick = 1, .code = 3,
         .expected = {.source = SOURCE_BUTTON, .joystick = 1, .key = 122, .control = 3}},
        {.action = "up", .source = SOURCE_HAT_UP, .joystick = 2, .code = 0,
         .expected = {.source = SOURCE_HAT_UP, .joystick = 2, .key = 273, .control = 0}},
        {.action = "chat", .source = SOURCE_AXIS_PLUS, .joystick = 255, .code = 0x1FF05,
         .expected = {.source = SOURCE_AXIS_PLUS, .joystick = 255, .key = 13, .control = 5}},
        {.action = "left", .source = SOURCE_HAT_LEFT, .joystick = 0, .code = 0x100,
         .expected = {.source = SOURCE_HAT_LEFT, .joystick = 0, .key = 276, .control = 0}},
        {.action = "right", .source = SOURCE_BUTTON, .joystick = 3, .code = 0x1C8,
         .expected = {.source = SOURCE_BUTTON, .joystick = 3, .key = 275, .control = 200}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // Some actions appear in two cases, so each case needs a fresh table. Without this, "jump"
        // would still carry key 27 from its key case when the joystick case expects the default
        // 122.
        std::copy(std::begin(BINDINGS_DEFAULT), std::end(BINDINGS_DEFAULT), std::begin(bindings));
        // A mixed pattern, so that a change in either direction shows: bit 4 for "jump" is set,
        // while bit 0 for "up" is clear.
        actions_down = 0x5A5Au;
        ActionBinding* slot = binding_find(c.action);
        ASSERT_NE(slot, nullptr);
        // capture_finish takes its target from this global and sets it to null when done, so the
        // checks below use the local copy of the pointer.
        capture_slot = slot;

        capture_finish(c.source, c.joystick, c.code);

        EXPECT_EQ(capture_slot, nullptr);
        EXPECT_STREQ(slot->name, c.action);
        EXPECT_EQ(slot->source, c.expected.source);
        EXPECT_EQ(slot->joystick, c.expected.joystick);
        EXPECT_EQ(slot->key, c.expected.key);
        EXPECT_EQ(slot->control, c.expected.control);
        EXPECT_EQ(actions_down, 0x5A5Au) << "the slot's bit waits for the next event";
        for (int i = 0; i < BINDING_SLOTS; ++i) {
            // Every other slot must still match the defaults, which catches a write to the wrong
            // entry.
            if (&bindings[i] != slot) {
                EXPECT_EQ(bindings[i].key, BINDINGS_DEFAULT[i].key) << "slot " << i;
                EXPECT_EQ(bindings[i].source, BINDINGS_DEFAULT[i].source) << "slot " << i;
            }
        }
    }
}

TEST_F(Capture, ClearUnbindsOnlyTheFocusedRowsAction) {
    // The default joystick is 0, so a 1 here lets the test tell a kept value from a cleared one.
    bindings[4].joystick = 1; // "jump" on joystick 1, button 0
    form_open(controls_form);
    // Set after form_open, so the focus holds whatever opening the form does to it.
    focus_index = FOCUS_JUMP;
    // Marks "jump" as held, bit 4 for slot 4. Unbinding must leave the bit alone, just as
    // finishing a capture does.
    actions_down = 1u << 4;

    binding_clear();

    EXPECT_EQ(bindings[4].key, 0u);
    EXPECT_EQ(bindings[4].source, SOURCE_NONE);
    EXPECT_EQ(bindings[4].joystick, 1) << "kept, though meaningless now";
    EXPECT_EQ(bindings[4].control, 0);
    EXPECT_EQ(actions_down, 1u << 4);
    EXPECT_EQ(bindings[0].key, 273u) << "the next row's action is untouched";
    EXPECT_EQ(bindings[0].source, SOURCE_AXIS_MINUS);
}

TEST_F(Capture, ClearIgnoresEverythingButAKnownBindingRow) {
    struct Case {
        const char* what;
        FormItem* form;
        std::uint16_t focus;
    };
    // Each case stops the clear for a different reason: no form, the wrong kind of entry, a name
    // the lookup misses, a null name, and focus 9 where the last position is 4.
    const Case cases[] = {
        {.what = "no form open", .form = nullptr, .focus = 0},
        {.what = "a button focused", .form = controls_form, .focus = FOCUS_BACK},
        {.what = "a row naming no slot", .form = controls_form, .focus = FOCUS_WRONG_CASE},
        {.what = "a row without an action", .form = controls_form, .focus = FOCUS_NO_ACTION},
        {.what = "focus past the last entry", .form = controls_form, .focus = 9},
    };
    for (const Case& c : cases) {
        form_open(c.form);
        focus_index = c.focus;
        binding_clear();
        // The table is not reset between cases, so a slot changed by one case also fails in those
        // after it; the first label reported is the one to look at. All slots are checked because
        // a stray clear could hit any of them.
        for (int i = 0; i < BINDING_SLOTS; ++i) {
            EXPECT_EQ(bindings[i].key, BINDINGS_DEFAULT[i].key) << c.what << ", slot " << i;
            EXPECT_EQ(bindings[i].source, BINDINGS_DEFAULT[i].source) << c.what << ", slot " << i;
        }
    }
}

// A row without an action binds nothing: activating it neither starts a capture nor moves or ends a
// pending one.
TEST_F(Capture, ActivatingARowWithoutAnActionIsIgnored) {
    form_open(controls_form);
    // Starting from null shows that no capture begins; starting from slot 4 shows that a pending
    // one is neither moved nor dropped. The cast gives both list elements the same type, without
    // which the loop's list could not be deduced.
    for (ActionBinding* pending : {static_cast<ActionBinding*>(nullptr), &bindings[4]}) {
        capture_slot = pending;
        // Set again in each round, so nothing the previous activation did to the focus carries
        // over.
        focus_index = FOCUS_NO_ACTION;
        form_activate();
        EXPECT_EQ(capture_slot, pending);
    }
}

} // namespace
