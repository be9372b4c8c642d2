// The form engine on small fixture forms: the focus sequence and its walk, list scrolling, numbers,
// text fields (every character code, exact growth, exhausted heap), opening and reopening,
// activation of buttons, links and binding rows, and the key translation that follows the focus.
#include "forms/form.h"
#include "input/bindings.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// ---- Helpers ----

SDL_keysym typed(std::uint16_t unicode) {
    // The other fields of the key stay zero, so what a test sees can come only from the character
    // code.
    SDL_keysym key{};
    key.unicode = unicode;
    return key;
}

// Feeds the engine one key press per character, as typing would. The text goes to whatever entry
// has the focus, so a form with a focused text field must be open first.
void type_text(const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
        // Going through unsigned char keeps a byte of 128 or more from being sign-extended: where
        // char is signed, 0xE9 would otherwise arrive as 0xFFE9.
        form_text_input(typed(static_cast<std::uint16_t>(static_cast<unsigned char>(*c))));
    }
}

// Frees the text-field buffers of a form, as a page callback may.
void release_fields(FormItem* form) {
    // Walks the top level only, up to the end record, and does not enter lists. The kind is
    // checked first because numbers and lists use extra for their maximum and their window. The
    // pointer must be cleared after the free: a later form_open keeps a buffer that is not null,
    // and makes a new one from the default text when it is.
    for (FormItem* item = form; item->kind != ITEM_END; ++item) {
        if (item->kind == ITEM_TEXT_FIELD) {
            std::free(item->extra.buffer);
            item->extra.buffer = nullptr;
        }
    }
}

struct Scroll {
    std::uint16_t rows, scroll;
};
// Returns a copy of the window, not a view of it, so it has to be called again after each move to
// see the new scroll.
Scroll list_window(const FormItem& list) {
    return {list.extra.list.rows, list.extra.list.scroll};
}

// What callbacks saw.
struct CallbackLog {
    // The value is filled in only for numbers; after a button's call it keeps what it had, 0 after
    // a reset.
    int calls = 0;
    FormItem* item = nullptr;
    std::uint16_t value = 0;
};
// Global because a form callback gets nothing but its item. SetUp clears it for each test, and a
// test that loops over cases clears it itself, as the calls add up.
CallbackLog callback_log;

// The number is read during the call, not afterwards, so a matching value proves that the engine
// stored the new number before it called back.
void record_call(FormItem* item) {
    ++callback_log.calls;
    callback_log.item = item;
    if (item->kind == ITEM_NUMBER) {
        callback_log.value = item->data.number.current;
    }
}

// ---- Fixture forms ----

// The focus sequence of this form is A, B, R, T: the list stands for its focusable sub-items, the
// number inside it is skipped, the colour is never focused.
FormItem example_list[] = {
    {.kind = ITEM_TEXT, .label = "Controls"},
    {.kind = ITEM_BUTTON, .label = "B"},
    {.kind = ITEM_BINDING, .label = "R", .data = {.action = "jump"}},
    {.kind = ITEM_NUMBER, .label = "N", .data = {.number = {.current = 1, .minimum = 0}}, .extra = {.maximum = 5}},
    {.kind = ITEM_END},
};
// These records are live, writable state shared by the tests of this program, not constants. The
// limit of 4 leaves room after the default "t" for the two characters that the reopening test
// types.
FormItem example_form[] = {
    {.kind = ITEM_TITLE, .label = "Example"},
    {.kind = ITEM_LINK, .label = "A"},
    {.kind = ITEM_LIST, .data = {.items = example_list}, .extra = {.list = {.rows = 4, .scroll = 0}}},
    {.kind = ITEM_TEXT_FIELD, .label = "T", .data = {.default_text = "t"}, .max_length = 4},
    {.kind = ITEM_COLOR, .label = "Colour", .data = {.color = {.red = 1, .green = 2, .blue = 3}}},
    {.kind = ITEM_END},
};

// Lists that add nothing, a field inside a list, and a kind the engine does not know.
FormItem empty_list[] = {{.kind = ITEM_END}};
// The number, the text field and kind 200 can take the focus at the top level of a form but not
// here, which shows that lists apply a stricter rule. The nested list is no entry either.
FormItem unfocusable_list[] = {
    {.kind = ITEM_NUMBER, .label = "N", .extra = {.maximum = 3}},
    {.kind = ITEM_TEXT_FIELD, .label = "F", .data = {.default_text = ""}},
    {.kind = ITEM_TEXT, .label = "line"},
    {.kind = ITEM_LIST, .data = {.items = empty_list}, .extra = {.list = {.rows = 1, .scroll = 0}}},
    {.kind = static_cast<FormItemKind>(200), .label = "unknown"},
    {.kind = ITEM_END},
};
// Its focus sequence is "first", the unknown kind, "last". One list that adds nothing stands
// before the first entry and another between two entries, so a walk has to pass over both without
// using up an index.
FormItem odd_form[] = {
    {.kind = ITEM_LIST, .data = {.items = empty_list}, .extra = {.list = {.rows = 2, .scroll = 0}}},
    {.kind = ITEM_LINK, .label = "first"},
    {.kind = ITEM_LIST, .data = {.items = unfocusable_list}, .extra = {.list = {.rows = 2, .scroll = 0}}},
    {.kind = static_cast<FormItemKind>(200), .label = "unknown"},
    {.kind = ITEM_BUTTON, .label = "last"},
    {.kind = ITEM_END},
};

// No top-level record here can take the focus, and the list offers only sub-items that cannot take
// it either. The number inside has a range of 0 to 3, so a value command that reached it by
// mistake would show as a change.
FormItem nothing_to_focus[] = {
    {.kind = ITEM_TITLE, .label = "Nothing"},
    {.kind = ITEM_TEXT, .label = "to see"},
    {.kind = ITEM_SPACER},
    {.kind = ITEM_LIST, .data = {.items = unfocusable_list}, .extra = {.list = {.rows = 3, .scroll = 0}}},
    {.kind = ITEM_COLOR, .label = "Colour"},
    {.kind = ITEM_END},
};

// A list of five links with a window of three rows, between two top-level links.
FormItem five_links[] = {
    {.kind = ITEM_LINK, .label = "e0"}, {.kind = ITEM_LINK, .label = "e1"}, {.kind = ITEM_LINK, .label = "e2"},
    {.kind = ITEM_LINK, .label = "e3"}, {.kind = ITEM_LINK, .label = "e4"}, {.kind = ITEM_END},
};
FormItem scrolling_form[] = {
    {.kind = ITEM_LINK, .label = "above"},
    {.kind = ITEM_LIST, .data = {.items = five_links}, .extra = {.list = {.rows = 3, .scroll = 0}}},
    {.kind = ITEM_LINK, .label = "below"},
    {.kind = ITEM_END},
};

// Text rows mixed with links; the number is no row at all.
FormItem mixed_rows[] = {
    {.kind = ITEM_TEXT, .label = "header"}, // row 0
    {.kind = ITEM_LINK, .label = "m0"},     // row 1
    {.kind = ITEM_NUMBER, .label = "skipped", .extra = {.maximum = 1}},
    {.kind = ITEM_TEXT, .label = "sep"},    // row 2
    {.kind = ITEM_TEXT, .label = "sep"},    // row 3
    {.kind = ITEM_LINK, .label = "m1"},     // row 4
    {.kind = ITEM_LINK, .label = "m2"},     // row 5
    {.kind = ITEM_TEXT, .label = "footer"}, // row 6
    {.kind = ITEM_END},
};
// Rows and focus entries are counted separately here: m1 is entry 1 but row 4. The button gives
// the focus a place outside the list, entry 3, from which it comes back into the window.
FormItem mixed_form[] = {
    {.kind = ITEM_LIST, .data = {.items = mixed_rows}, .extra = {.list = {.rows = 2, .scroll = 0}}},
    {.kind = ITEM_BUTTON, .label = "after"},
    {.kind = ITEM_END},
};
// Entry 0 behind more text rows than the window shows.
FormItem late_rows[] = {
    {.kind = ITEM_TEXT, .label = "a"},
    {.kind = ITEM_TEXT, .label = "b"},
    {.kind = ITEM_TEXT, .label = "c"},
    {.kind = ITEM_LINK, .label = "l"},
    {.kind = ITEM_END},
};
FormItem late_form[] = {
    {.kind = ITEM_LIST, .data = {.items = late_rows}, .extra = {.list = {.rows = 2, .scroll = 0}}},
    {.kind = ITEM_END},
};

// The first number leaves out its data and so starts at 0 with a minimum of 0. Tests overwrite the
// values and do not put them back, so each test sets the ones it relies on.
FormItem number_form[] = {
    {.kind = ITEM_NUMBER, .label = "logged", .extra = {.maximum = 9}, .callback = record_call},
    {.kind = ITEM_NUMBER, .label = "silent", .data = {.number = {.current = 3, .minimum = 0}}, .extra = {.maximum = 9}},
    {.kind = ITEM_BUTTON, .label = "button", .callback = record_call},
    {.kind = ITEM_END},
};

// Only a starting shape: open_field replaces the default text and the limit. The label matters, as
// the death test looks for "Name: " in the error message.
FormItem field_form[] = {
    {.kind = ITEM_TEXT_FIELD, .label = "Name: ", .data = {.default_text = ""}},
    {.kind = ITEM_BUTTON, .label = "Next"},
    {.kind = ITEM_END},
};

// The form that activations lead to. It shares the sub-items of five_links with scrolling_form,
// but the window belongs to the list record, so each form scrolls on its own.
FormItem other_form[] = {
    {.kind = ITEM_LINK, .label = "o0"},
    {.kind = ITEM_LIST, .data = {.items = five_links}, .extra = {.list = {.rows = 3, .scroll = 0}}},
    {.kind = ITEM_END},
};
// Switches forms from inside a callback, while the engine is still handling the activation of the
// old form. The item stays valid throughout because the fixture forms live as long as the program.
void open_other_form(FormItem* item) {
    record_call(item);
    form_open(other_form);
}
// All five records can take the focus, so the index in this array is also the focus index; the
// tests rely on that when they set focus_index directly.
FormItem activation_form[] = {
    {.kind = ITEM_BUTTON, .label = "no callback"},
    {.kind = ITEM_BUTTON, .label = "opens", .callback = open_other_form},
    {.kind = ITEM_LINK, .label = "to other", .data = {.target = other_form}},
    {.kind = ITEM_LINK, .label = "nowhere", .data = {.target = nullptr}},
    {.kind = ITEM_NUMBER, .label = "n", .extra = {.maximum = 2}, .callback = record_call},
    {.kind = ITEM_END},
};

// Of these names only "jump" and "shoot" match an action. "Jump" differs in case alone and "fly"
// is no action, so neither may start a capture.
FormItem binding_rows[] = {
    {.kind = ITEM_BINDING, .label = "Jump", .data = {.action = "jump"}},
    {.kind = ITEM_BINDING, .label = "wrong case", .data = {.action = "Jump"}},
    {.kind = ITEM_BINDING, .label = "Shoot", .data = {.action = "shoot"}},
    {.kind = ITEM_BINDING, .label = "unknown", .data = {.action = "fly"}},
    {.kind = ITEM_END},
};
// The list holds entries 0 to 3, which makes the row outside it entry 4. It shows that a binding
// row works at the top level as well as in a list.
FormItem binding_form[] = {
    {.kind = ITEM_LIST, .data = {.items = binding_rows}, .extra = {.list = {.rows = 4, .scroll = 0}}},
    {.kind = ITEM_BINDING, .label = "Up", .data = {.action = "up"}},
    {.kind = ITEM_END},
};

// TearDown frees the top-level field buffers of these forms. A new fixture form with a top-level
// text field belongs here too, or its buffer and typed text would carry over into later tests.
FormItem* const forms_with_fields[] = {example_form, field_form, odd_form};

// The engine keeps its state in globals: the open form, the focus, the bindings, the pending
// capture and the allocation hook. This fixture puts them back after each test so that the order
// of the tests does not matter. Values inside the fixture forms are not restored, apart from the
// text buffers.
class Form : public ::testing::Test {
  protected:
    void SetUp() override { callback_log = {}; }
    void TearDown() override {
        // Closes the form before its buffers are freed, so that the engine has no open form with a
        // field whose text is gone.
        form_open(nullptr);
        for (FormItem* form : forms_with_fields) {
            release_fields(form);
        }
        std::copy(std::begin(BINDINGS_DEFAULT), std::end(BINDINGS_DEFAULT), std::begin(bindings));
        capture_slot = nullptr;
        form_buffer_realloc = saved_realloc_;
    }

  private:
    // Set when the fixture object is built, which googletest does anew for each test before its
    // body runs. It therefore holds the hook as it was before the test replaced it.
    void* (*saved_realloc_)(void*, std::size_t) = form_buffer_realloc;
};

// ---- Kinds ----

TEST_F(Form, FocusabilityOfEveryKindValue) {
    // The counter is an int because an eight-bit one would wrap from 255 to 0 and the loop would
    // never end.
    for (int kind = 0; kind <= 255; ++kind) {
        const auto k = static_cast<std::uint8_t>(kind);
        // Unknown kinds from 12 to 254 count as focusable at the top level, which is why kind 200
        // gets an entry in odd_form; 255 does not.
        const bool top = (kind >= ITEM_LINK && kind <= ITEM_TEXT_FIELD) || (kind >= 12 && kind <= 254);
        const bool in_list = kind == ITEM_LINK || kind == ITEM_BUTTON || kind == ITEM_BINDING;
        EXPECT_EQ(item_is_focusable(k), top) << "kind " << kind;
        EXPECT_EQ(item_is_focusable_in_list(k), in_list) << "kind " << kind;
        // A text line takes up a row without taking the focus. Rows and entries therefore drift
        // apart in a list that has text in it.
        EXPECT_EQ(item_is_list_row(k), in_list || kind == ITEM_TEXT) << "kind " << kind;
    }
}

// ---- The focus sequence ----

TEST_F(Form, WalkGivesEntriesWithTheirListAndRow) {
    // Entries outside a list have a null list and row 0. B is at row 1 because the text line
    // "Controls" takes row 0, while the index runs on through the whole form.
    const FocusEntry expected[] = {
        {.item = &example_form[1], .list = nullptr, .row = 0, .index = 0},          // A
        {.item = &example_list[1], .list = &example_form[2], .row = 1, .index = 1}, // B
        {.item = &example_list[2], .list = &example_form[2], .row = 2, .index = 2}, // R
        {.item = &example_form[3], .list = nullptr, .row = 0, .index = 3},          // T
    };
    FocusWalk walk(example_form);
    // next() has to succeed before entry() is read, hence the ASSERT that ends the test at the
    // first missing entry.
    for (const FocusEntry& e : expected) {
        ASSERT_TRUE(walk.next());
        EXPECT_EQ(walk.entry().item, e.item) << "entry " << int{e.index};
        EXPECT_EQ(walk.entry().list, e.list) << "entry " << int{e.index};
        EXPECT_EQ(walk.entry().row, e.row) << "entry " << int{e.index};
        EXPECT_EQ(walk.entry().index, e.index);
    }
    EXPECT_FALSE(walk.next());
    EXPECT_FALSE(walk.next()) << "stays over";
    EXPECT_EQ(walk.count(), 4);
    EXPECT_FALSE(FocusWalk(nullptr).next());
}

TEST_F(Form, FocusMovesThroughTheSequenceWithoutWrapping) {
    FormItem* const sequence[] = {&example_form[1], &example_list[1], &example_list[2], &example_form[3]};
    form_open(example_form);
    for (std::uint16_t i = 0; i < 4; ++i) {
        EXPECT_EQ(focus_index, i);
        EXPECT_EQ(form_focused_item(), sequence[i]) << "entry " << i;
        // The fourth of these calls is made on T, the last entry, so it already tests the missing
        // wrap that is checked after the loop.
        form_focus_next();
    }
    EXPECT_EQ(focus_index, 3) << "no wrap from the last entry";
    form_focus_next();
    EXPECT_EQ(focus_index, 3);
    for (int i = 3; i > 0; --i) {
        form_focus_prev();
    }
    EXPECT_EQ(form_focused_item(), &example_form[1]);
    form_focus_prev();
    EXPECT_EQ(focus_index, 0) << "no wrap from the first entry";
    // Indices 0 to 3 are valid, so 4 is the first one past the end. Looking it up must give null,
    // not the last item.
    focus_index = 4;
    EXPECT_EQ(form_focused_item(), nullptr) << "past the sequence";
}

TEST_F(Form, EmptyListsAndUnfocusableSubItemsAddNoEntry) {
    form_open(odd_form);
    std::vector<FormItem*> seen;
    FocusWalk walk(odd_form);
    while (walk.next()) {
        seen.push_back(walk.entry().item);
    }
    // The unknown kind counts at the top level, never inside a list.
    const std::vector<FormItem*> expected = {&odd_form[1], &odd_form[3], &odd_form[4]};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(unfocusable_list[1].extra.buffer, nullptr) << "a field inside a list is never set up";
}

TEST_F(Form, NoFormOpenEveryOperationDoesNothing) {
    form_open(nullptr);
    // Set by hand so that the check at the end compares with a known value, whatever was left
    // before.
    focus_index = 0;
    EXPECT_EQ(form_focused_item(), nullptr);
    form_focus_next();
    form_focus_prev();
    form_activate();
    form_value_increase();
    form_value_decrease();
    form_text_input(typed('a'));
    form_focus_changed();
    EXPECT_EQ(active_form, nullptr);
    EXPECT_EQ(focus_index, 0);
    EXPECT_EQ(capture_slot, nullptr);
}

TEST_F(Form, FormWithoutFocusableEntries) {
    form_open(nothing_to_focus);
    EXPECT_EQ(form_focused_item(), nullptr);
    form_focus_next();
    EXPECT_EQ(focus_index, 0);
    form_focus_prev();
    EXPECT_EQ(focus_index, 0);
    form_activate();
    form_value_increase();
    EXPECT_EQ(unfocusable_list[0].data.number.current, 0);
    EXPECT_EQ(active_form, nothing_to_focus);
}

// With 255 entries the last index is 254. Of the 300 moves the first 254 advance the focus and the
// other 46 must leave it there.
TEST_F(Form, AFormOfTheMostEntriesAllowed) {
    std::vector<FormItem> many(255, FormItem{.kind = ITEM_BUTTON, .label = "b"});
    // The end record is added before data() is taken, since growing the vector may move the
    // records.
    many.push_back({.kind = ITEM_END});
    form_open(many.data());
    for (int i = 0; i < 300; ++i) {
        form_focus_next();
    }
    EXPECT_EQ(focus_index, 254);
    EXPECT_EQ(form_focused_item(), &many[254]);
    FocusWalk walk(many.data());
    while (walk.next()) {
    }
    EXPECT_EQ(walk.count(), 255);
    // Must happen inside the test: the vector is destroyed when the body returns, before TearDown
    // closes the form, and active_form would point to freed records in between.
    form_open(nullptr);
}

// ---- List windows ----

struct Step {
    void (*move)();
    std::uint16_t focus;
    std::uint16_t scroll;
};

// Steps are not independent: each starts from the focus and scroll that the one before left
// behind. When several fail, the first reported step is the one to look at.
void run_steps(const FormItem& list, const Step* steps, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        steps[i].move();
        EXPECT_EQ(focus_index, steps[i].focus) << "step " << i;
        EXPECT_EQ(list_window(list).scroll, steps[i].scroll) << "step " << i;
    }
}

TEST_F(Form, ListWindowFollowsTheFocus) {
    // Entries: above 0, e0..e4 1..5, below 6.
    constexpr Step steps[] = {
        {form_focus_next, 1, 0}, {form_focus_next, 2, 0}, {form_focus_next, 3, 0}, // e0..e2
        {form_focus_next, 4, 1}, {form_focus_next, 5, 2},                          // e3, e4
        {form_focus_next, 6, 2}, {form_focus_next, 6, 2},                          // below, stays
        {form_focus_prev, 5, 2}, {form_focus_prev, 4, 2}, {form_focus_prev, 3, 2}, // e4..e2
        {form_focus_prev, 2, 1}, {form_focus_prev, 1, 0},                          // e1, e0
        {form_focus_prev, 0, 0}, {form_focus_prev, 0, 0},                          // above, stays
    };
    form_open(scrolling_form);
    // The window moves only as far as needed. Going down, e3 at row 3 becomes the bottom of three
    // rows, so the scroll is 3 - 3 + 1 = 1, and e4 gives 2. Going back up, e2 at row 2 is still
    // shown at scroll 2; e1 at row 1 is above the window, so it becomes the top row and the scroll
    // is 1.
    run_steps(scrolling_form[1], steps, std::size(steps));
}

TEST_F(Form, MixedListKeepsTheFocusedRowInItsWindow) {
    // Rows: header 0, m0 1, sep 2, sep 3, m1 4, m2 5, footer 6; window of 2. Entries: m0, m1, m2,
    // after.
    constexpr Step steps[] = {
        {form_focus_next, 1, 3}, // m1 at row 4 becomes the bottom row
        {form_focus_next, 2, 4}, // m2 at row 5
        {form_focus_next, 3, 4}, // after
        {form_focus_prev, 2, 4}, // m2 still shown
        {form_focus_prev, 1, 4}, // m1 is the top row
        {form_focus_prev, 0, 1}, // m0 at row 1 becomes the top row
    };
    form_open(mixed_form);
    EXPECT_EQ(list_window(mixed_form[0]).scroll, 0) << "m0 (row 1) is shown from the start";
    // Header, m0 and the two separators take rows 0 to 3. If the number between them counted as a
    // row, m1 would be at 5 and the scroll values below would be off by one.
    EXPECT_EQ(form_focus_entry(1).row, 4);
    run_steps(mixed_form[0], steps, std::size(steps));
}

TEST_F(Form, OpeningShowsAnEntryBehindTextRows) {
    // A leftover scroll beyond the four rows. Opening has to reset it before it brings the link
    // into view: from 0, row 3 becomes the bottom row, 3 - 2 + 1 = 2, whereas from 7 the link
    // would lie above the window and become its top row, 3.
    late_form[0].extra.list.scroll = 7;
    form_open(late_form);
    EXPECT_EQ(list_window(late_form[0]).scroll, 2) << "the link at row 3 is the bottom row";
}

// ---- Numbers ----

TEST_F(Form, NumbersStopAtTheirBoundsAndReportEachChange) {
    struct Case {
        std::uint16_t current, minimum, maximum;
        bool increase;
        std::uint16_t after;
        int calls;
    };
    // The cases at 65535 and 0 guard against wrapping in 16 bits, where one step too many would
    // give 0 or 65535. A value outside its range is not clamped: it moves one step at a time, and
    // only towards the range.
    constexpr Case cases[] = {
        {.current = 5, .minimum = 0, .maximum = 9, .increase = true, .after = 6, .calls = 1},
        {.current = 5, .minimum = 0, .maximum = 9, .increase = false, .after = 4, .calls = 1},
        {.current = 8, .minimum = 0, .maximum = 9, .increase = true, .after = 9, .calls = 1},
        {.current = 9, .minimum = 0, .maximum = 9, .increase = true, .after = 9, .calls = 0},
        {.current = 1, .minimum = 0, .maximum = 9, .increase = false, .after = 0, .calls = 1},
        {.current = 0, .minimum = 0, .maximum = 9, .increase = false, .after = 0, .calls = 0},
        {.current = 65535, .minimum = 0, .maximum = 65535, .increase = true, .after = 65535, .calls = 0},
        {.current = 0, .minimum = 0, .maximum = 65535, .increase = true, .after = 1, .calls = 1},
        {.current = 65535, .minimum = 0, .maximum = 65535, .increase = false, .after = 65534, .calls = 1},
        // Outside the range: no step further out, one step back in.
        {.current = 10, .minimum = 20, .maximum = 30, .increase = false, .after = 10, .calls = 0},
        {.current = 10, .minimum = 20, .maximum = 30, .increase = true, .after = 11, .calls = 1},
        {.current = 40, .minimum = 20, .maximum = 30, .increase = true, .after = 40, .calls = 0},
        {.current = 40, .minimum = 20, .maximum = 30, .increase = false, .after = 39, .calls = 1},
        {.current = 7, .minimum = 7, .maximum = 7, .increase = true, .after = 7, .calls = 0},
    };
    FormItem& number = number_form[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << " in " << c.minimum << ".." << c.maximum
                                        << (c.increase ? " up" : " down"));
        number.data.number = {.current = c.current, .minimum = c.minimum};
        number.extra.maximum = c.maximum;
        callback_log = {};
        // Reopening puts the focus back on entry 0, the number under test. The values set just
        // above survive, as opening a form does not reset numbers.
        form_open(number_form);
        c.increase ? form_value_increase() : form_value_decrease();
        EXPECT_EQ(number.data.number.current, c.after);
        EXPECT_EQ(number.data.number.minimum, c.minimum);
        EXPECT_EQ(number.extra.maximum, c.maximum);
        EXPECT_EQ(callback_log.calls, c.calls);
        // Without a call the log still holds its cleared item and value, so there is nothing to
        // compare.
        if (c.calls != 0) {
            EXPECT_EQ(callback_log.item, &number);
            EXPECT_EQ(callback_log.value, c.after) << "the callback sees the new value";
        }
    }
}

TEST_F(Form, NumberCommandsIgnoreOtherEntries) {
    // Set again here because another run of this test in the same process would have left it at 4.
    number_form[1].data.number.current = 3;
    form_open(number_form);
    form_focus_next();
    form_value_increase(); // a number without callback just changes
    EXPECT_EQ(number_form[1].data.number.current, 4);
    form_focus_next();
    form_value_increase();
    form_value_decrease();
    EXPECT_EQ(callback_log.calls, 0) << "a button's callback is not a number's";
    EXPECT_EQ(number_form[1].data.number.current, 4);
}

// ---- Text fields ----

FormItem& field() {
    return field_form[0];
}

// Opens the field form with a fresh text. The old buffer must go first, or form_open would keep it
// and ignore the new default text. The limit must be set before opening because the buffer is
// sized then: 15 bytes for a limit of 14, but only the text and its terminator for a limit of 0,
// which means no limit.
void open_field(std::uint8_t max_length, const char* text) {
    release_fields(field_form);
    field().max_length = max_length;
    field().data.default_text = text;
    form_open(field_form);
}

TEST_F(Form, TextFieldCharacterTable) {
    struct Case {
        std::uint8_t max_length;
        const char* before;
        std::uint16_t c;
        const char* after;
    };
    // Each case sends a single key to a newly opened field. Code 127 is taken as a character like
    // any other from 32 up, and 8 is the only control code that acts; a full field still accepts
    // it.
    constexpr Case cases[] = {
        {.max_length = 2, .before = "1", .c = '2', .after = "12"},
        {.max_length = 2, .before = "12", .c = '3', .after = "12"}, // full
        {.max_length = 2, .before = "12", .c = 8, .after = "1"},    // backspace
        {.max_length = 2, .before = "", .c = 8, .after = ""},       // nothing to remove
        {.max_length = 2, .before = "1", .c = 0, .after = "1"},
        {.max_length = 2, .before = "1", .c = 1, .after = "1"},
        {.max_length = 2, .before = "1", .c = 7, .after = "1"},
        {.max_length = 2, .before = "1", .c = 9, .after = "1"},
        {.max_length = 2, .before = "1", .c = 13, .after = "1"},
        {.max_length = 2, .before = "1", .c = 27, .after = "1"},
        {.max_length = 2, .before = "1", .c = 31, .after = "1"},
        {.max_length = 2, .before = "1", .c = 32, .after = "1 "},
        {.max_length = 2, .before = "1", .c = 126, .after = "1~"},
        {.max_length = 2, .before = "1", .c = 127, .after = "1\x7f"},
        {.max_length = 2, .before = "1", .c = 128, .after = "1"},
        {.max_length = 2, .before = "1", .c = 0xE9, .after = "1"},
        {.max_length = 2, .before = "1", .c = 0xFFFF, .after = "1"},
        {.max_length = 0, .before = "", .c = 'a', .after = "a"},
        {.max_length = 0, .before = "abc", .c = 'd', .after = "abcd"},
        {.max_length = 0, .before = "abc", .c = 8, .after = "ab"},
        {.max_length = 0, .before = "", .c = 8, .after = ""},
        {.max_length = 0, .before = "a", .c = 0, .after = "a"},
        {.max_length = 0, .before = "a", .c = 5, .after = "a"},
        {.max_length = 0, .before = "a", .c = 10, .after = "a"},
        {.max_length = 0, .before = "a", .c = 127, .after = "a\x7f"},
        {.max_length = 0, .before = "a", .c = 128, .after = "a"},
        {.max_length = 0, .before = "a", .c = 0x263A, .after = "a"},
    };
    for (const Case& c : cases) {
        open_field(c.max_length, c.before);
        form_text_input(typed(c.c));
        EXPECT_STREQ(field().extra.buffer, c.after)
            << "max " << int{c.max_length} << ", \"" << c.before << "\" + " << c.c;
    }
}

// Every 16-bit code: only 8 and 32 to 127 change a text, whatever the limit.
TEST_F(Form, EveryCharacterCodeByClass) {
    struct State {
        std::uint8_t max_length;
        const char* text;
    };
    // The states are a limited field with room, a full one, one without a limit and an empty one,
    // where backspace has nothing to remove.
    constexpr State states[] = {{2, "1"}, {2, "12"}, {0, "1"}, {14, ""}};
    for (const State& s : states) {
        const std::size_t length = std::strlen(s.text);
        const bool room = s.max_length == 0 || length < s.max_length;
        int wrong = 0;
        // The counter is wider than the 16-bit code, because a 16-bit one would wrap after 0xFFFF
        // and never end the loop.
        for (std::uint32_t c = 0; c <= 0xFFFF; ++c) {
            std::string expected = s.text;
            if (c == 8 && !expected.empty()) {
                expected.pop_back();
            } else if (c >= 32 && c <= 127 && room) {
                expected.push_back(static_cast<char>(c));
            }
            open_field(s.max_length, s.text);
            form_text_input(typed(static_cast<std::uint16_t>(c)));
            // Counts every mismatch but prints only the first five, so that a broken rule does not
            // flood the output with up to 65536 messages per state. The count goes up only when
            // the texts differ, as the right side of && is skipped otherwise.
            if (expected != field().extra.buffer && ++wrong <= 5) {
                ADD_FAILURE() << "max " << int{s.max_length} << ", \"" << s.text << "\" + " << c << " gave \""
                              << field().extra.buffer << '"';
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

std::vector<std::size_t> requested_sizes;
// Notes the size and passes the request on, so the field behaves as usual while the test watches
// it. The sizes are kept in a global because the hook is a plain function pointer.
void* recording_realloc(void* buffer, std::size_t size) {
    requested_sizes.push_back(size);
    return std::realloc(buffer, size);
}

TEST_F(Form, UnlimitedFieldGrowsByExactlyOneCharacter) {
    // Installed before the field is opened, so that the first request, one byte for the empty
    // text's terminator, is recorded too.
    form_buffer_realloc = recording_realloc;
    requested_sizes.clear();
    open_field(0, "");
    type_text("abc");
    form_text_input(typed(8));
    type_text("d");
    EXPECT_STREQ(field().extra.buffer, "abd");
    const std::vector<std::size_t> expected = {1, 2, 3, 4, 4}; // open, a, b, c, (backspace), d
    EXPECT_EQ(requested_sizes, expected);

    // Any length at all, one exact step per character.
    requested_sizes.clear();
    std::string typed_text;
    for (int i = 0; i < 1000; ++i) {
        typed_text.push_back(static_cast<char>('a' + i % 26));
    }
    type_text(typed_text.c_str());
    EXPECT_EQ(field().extra.buffer, "abd" + typed_text);
    ASSERT_EQ(requested_sizes.size(), 1000u);
    for (std::size_t i = 0; i < requested_sizes.size(); ++i) {
        // Before character i the text has 3 + i characters; the new one and the terminator add 2.
        // The first request is therefore 5 bytes and the last, for i = 999, is 1004.
        EXPECT_EQ(requested_sizes[i], 3 + i + 2) << "character " << i;
    }
}

TEST_F(Form, LimitedFieldIsSizedOnceForItsLimit) {
    form_buffer_realloc = recording_realloc;
    requested_sizes.clear();
    open_field(14, "AAA");
    // Sixteen letters are typed, but after "AAA" there is room for 14 - 3 = 11. B to L are taken,
    // M to Q are dropped, and none of them causes another request.
    type_text("BCDEFGHIJKLMNOPQ");
    EXPECT_STREQ(field().extra.buffer, "AAABCDEFGHIJKL");
    const std::vector<std::size_t> expected = {15};
    EXPECT_EQ(requested_sizes, expected);
}

// Fails every request the way realloc does, by returning null and leaving the old block alone.
void* exhausted_heap(void*, std::size_t) {
    return nullptr;
}

using FormDeathTest = Form;

// The suite name ends in DeathTest so that googletest runs it ahead of the other suites. Each
// block runs in a child process, so the replaced hook and the unset variable do not reach the
// parent. The first block fails on opening, with 14 + 1 = 15 bytes.
TEST_F(FormDeathTest, ExhaustedHeapEndsTheProgramWithAMessage) {
    // No display for the child: the report goes to standard error only.
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            release_fields(field_form);
            field().max_length = 14;
            form_buffer_realloc = exhausted_heap;
            form_open(field_form);
        },
        ::testing::ExitedWithCode(255), "Out of memory.*15 bytes.*Name: ");
    // Here the field opens with the real allocator and only then is the hook replaced, so the
    // failure comes from growing: "abc", the new character and the terminator make 5 bytes.
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            open_field(0, "abc");
            form_buffer_realloc = exhausted_heap;
            form_text_input(typed('d'));
        },
        ::testing::ExitedWithCode(255), "Out of memory.*Name: .*5 bytes");
}

// ---- Opening and reopening ----

TEST_F(Form, ReopeningKeepsValuesAndResetsFocusAndScroll) {
    form_open(example_form);
    FormItem& text_field = example_form[3];
    char* const buffer = text_field.extra.buffer;
    ASSERT_NE(buffer, nullptr);
    EXPECT_STREQ(buffer, "t");
    // Moves the focus straight to T, since typed text goes to the focused entry.
    focus_index = 3;
    type_text("yp");
    example_list[3].data.number.current = 4;
    example_form[4].data.color.green = 200;
    example_form[2].extra.list.scroll = 1;

    form_open(example_form);
    EXPECT_EQ(focus_index, 0);
    EXPECT_EQ(example_form[2].extra.list.scroll, 0);
    // The address can be compared even though text was typed in between: a field with a limit gets
    // its full size on opening and does not move while it is edited.
    EXPECT_EQ(text_field.extra.buffer, buffer) << "the buffer is kept";
    EXPECT_STREQ(text_field.extra.buffer, "typ");
    EXPECT_EQ(example_list[3].data.number.current, 4);
    EXPECT_EQ(example_form[4].data.color.green, 200);

    // A freed buffer is made again from the default text.
    release_fields(example_form);
    form_open(example_form);
    ASSERT_NE(text_field.extra.buffer, nullptr);
    EXPECT_STREQ(text_field.extra.buffer, "t");
}

// ---- Activation ----

TEST_F(Form, ButtonCallbackMayOpenAnotherForm) {
    // A leftover scroll, so that the 0 expected at the end can come only from the opening of the
    // form.
    other_form[1].extra.list.scroll = 2;
    form_open(activation_form);
    form_activate(); // a button without callback
    EXPECT_EQ(active_form, activation_form);
    EXPECT_EQ(focus_index, 0);

    form_focus_next();
    form_activate();
    EXPECT_EQ(callback_log.calls, 1);
    EXPECT_EQ(callback_log.item, &activation_form[1]) << "the callback gets its own record";
    EXPECT_EQ(active_form, other_form);
    EXPECT_EQ(focus_index, 0);
    EXPECT_EQ(other_form[1].extra.list.scroll, 0);
}

TEST_F(Form, LinksOpenTheirTargetOrNothing) {
    form_open(activation_form);
    focus_index = 3; // the link without target
    form_activate();
    EXPECT_EQ(active_form, activation_form);
    EXPECT_EQ(focus_index, 3);

    focus_index = 4; // a number: activation does nothing
    form_activate();
    EXPECT_EQ(active_form, activation_form);
    EXPECT_EQ(callback_log.calls, 0);

    other_form[1].extra.list.scroll = 2;
    // Comes last because this link replaces the open form, and the focus indices used above refer
    // to activation_form.
    focus_index = 2;
    form_activate();
    EXPECT_EQ(active_form, other_form);
    EXPECT_EQ(focus_index, 0);
    EXPECT_EQ(other_form[1].extra.list.scroll, 0);
}

TEST_F(Form, BindingRowsStartAndMoveCaptures) {
    // Entries: jump 0, Jump 1, shoot 2, fly 3, up 4.
    struct Activation {
        std::uint16_t focus;
        int slot_before; // -1: no capture pending
        int slot_after;
    };
    // Slot 4 is jump, 5 is shoot and 0 is up. A row that matches no action leaves the pending
    // capture as it was, neither starting nor cancelling one.
    constexpr Activation steps[] = {
        {.focus = 1, .slot_before = -1, .slot_after = -1}, // wrong case starts none
        {.focus = 3, .slot_before = -1, .slot_after = -1}, // no such action
        {.focus = 0, .slot_before = -1, .slot_after = 4},  // exact name
        {.focus = 1, .slot_before = 4, .slot_after = 4},   // wrong case leaves it pending
        {.focus = 2, .slot_before = 4, .slot_after = 5},   // a second row moves it
        {.focus = 4, .slot_before = 5, .slot_after = 0},   // a top-level row
    };
    form_open(binding_form);
    for (const Activation& s : steps) {
        // Sets the pending capture before each step, so one wrong result does not spoil the steps
        // after it.
        capture_slot = s.slot_before < 0 ? nullptr : &bindings[s.slot_before];
        focus_index = s.focus;
        form_activate();
        EXPECT_EQ(capture_slot, s.slot_after < 0 ? nullptr : &bindings[s.slot_after]) << "focus " << s.focus;
    }
    for (int i = 0; i < BINDING_SLOTS; ++i) {
        EXPECT_EQ(bindings[i].key, BINDINGS_DEFAULT[i].key) << "starting a capture binds nothing";
        EXPECT_EQ(bindings[i].source, BINDINGS_DEFAULT[i].source);
    }
    form_open(binding_form);
    EXPECT_EQ(capture_slot, &bindings[0]) << "opening a form leaves a pending capture";
}

// ---- Key translation follows the focus ----

class FormTranslation : public Form {
  protected:
    // SDL video is started once for the whole suite. A failure is only remembered here; SetUp then
    // skips each test, so the program can still run on a machine without a display.
    static void SetUpTestSuite() { video_up_ = SDL_Init(SDL_INIT_VIDEO) == 0; }
    static void TearDownTestSuite() {
        if (video_up_) {
            SDL_Quit();
        }
    }
    void SetUp() override {
        Form::SetUp();
        if (!video_up_) {
            GTEST_SKIP() << "SDL video cannot start: " << SDL_GetError();
        }
    }
    // An argument of -1 asks SDL for the current state without changing it.
    static int translation() { return SDL_EnableUNICODE(-1); }

  private:
    static bool video_up_;
};
bool FormTranslation::video_up_ = false;

TEST_F(FormTranslation, OnExactlyWhileATextFieldHasTheFocus) {
    // Starts from off, so the 1 expected next must come from opening a form whose first entry is a
    // text field.
    SDL_EnableUNICODE(0);
    open_field(0, "");
    EXPECT_EQ(translation(), 1) << "entry 0 is a text field";
    form_focus_next();
    EXPECT_EQ(translation(), 0) << "on the button";
    form_focus_prev();
    EXPECT_EQ(translation(), 1);

    // Focus that does not move changes nothing, whatever the translation was set to meanwhile.
    SDL_EnableUNICODE(0);
    form_focus_prev();
    EXPECT_EQ(translation(), 0) << "prev on entry 0";
    form_focus_next();
    // The focus is on the button, where translation would be off. Turning it on by hand shows that
    // a move which goes nowhere does not set it again.
    SDL_EnableUNICODE(1);
    form_focus_next();
    EXPECT_EQ(translation(), 1) << "next on the last entry";

    form_open(activation_form);
    EXPECT_EQ(translation(), 0);
    form_open(nullptr);
    EXPECT_EQ(translation(), 0) << "closing touches nothing";
}

TEST_F(FormTranslation, UntouchedWhenNothingHasTheFocus) {
    // Both start values are needed: with one alone, leaving the translation untouched would look
    // the same as setting it to that value.
    for (int state : {0, 1}) {
        SDL_EnableUNICODE(state);
        form_open(nothing_to_focus);
        form_focus_next();
        EXPECT_EQ(translation(), state);
    }
}

} // namespace
