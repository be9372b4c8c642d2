// Layout and drawing of forms, checked through the GL call recorder and, for a few cases, against
// the pixels read back from the window. Needs a window: run under scripts/with-xvfb.sh.

#include "app/video.h"
#include "draw/font.h"
#include "forms/form.h"
#include "forms/form_draw.h"
#include "input/bindings.h"
#include "input/pads.h"
#include "support/fake_ticks.h"
#include "support/gl_record.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr Uint32 BLINK_ON = 125;
constexpr Uint32 BLINK_OFF = 250;
// The byte 0xA4 selects the heart glyph in the font. The same glyph serves as the focus marker and
// as the building block of the colour swatch, so tests tell the two apart by position.
const char* const HEART = "\xA4";

// Record builders; a form is a vector ended by end().
FormItem item(FormItemKind kind, const char* label = nullptr) {
    // The empty braces zero the whole record, so a field that a builder does not set reads as zero
    // or null. The other builders start from here and then fill in the payload that belongs to
    // their kind.
    FormItem it{};
    it.kind = kind;
    it.label = label;
    return it;
}
FormItem end() {
    return item(ITEM_END);
}
// A height of 0 does not mean no gap: TitleCaptionTextAndSpacers expects spacer(0) to move the
// next line down by 8, while spacer(20) moves it by 20.
FormItem spacer(std::uint16_t height) {
    FormItem it = item(ITEM_SPACER);
    it.data.height = height;
    return it;
}
FormItem number(const char* label, std::uint16_t current) {
    FormItem it = item(ITEM_NUMBER, label);
    it.data.number = {.current = current, .minimum = 0};
    it.extra.maximum = 1000;
    return it;
}
// The buffer is referenced, not copied, so a test can change the typed text between draws. The
// default text only takes part in measuring the width; what is drawn comes from the buffer.
FormItem text_field(const char* label, const char* default_text, char* buffer) {
    FormItem it = item(ITEM_TEXT_FIELD, label);
    it.data.default_text = default_text;
    it.extra.buffer = buffer;
    return it;
}
FormItem color(const char* label, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    FormItem it = item(ITEM_COLOR, label);
    it.data.color = {.red = r, .green = g, .blue = b};
    return it;
}
FormItem binding(const char* label, const char* action) {
    FormItem it = item(ITEM_BINDING, label);
    it.data.action = action;
    return it;
}
// The record keeps a pointer into the rows vector. The vector must outlive the form and must not
// be resized afterwards, but changing a row in place shows up in the next draw. The rows need
// their own end() record.
FormItem list(std::vector<FormItem>& rows, std::uint16_t visible, std::uint16_t scroll) {
    FormItem it = item(ITEM_LIST);
    it.data.items = rows.data();
    it.extra.list = {.rows = visible, .scroll = scroll};
    return it;
}

// Texts that live as long as the test program, for labels of a chosen width.
const char* keep(std::string text) {
    static std::deque<std::string> kept;
    // A deque never moves its elements when it grows at the end, so pointers handed out earlier
    // stay valid. In a vector, a reallocation would move short strings and leave those pointers
    // dangling.
    return kept.emplace_back(std::move(text)).c_str();
}

// A label whose width at scale 1 is exactly `width` (at least 2): capital A is 5 wide, "!" 2, a
// space 3.
const char* label_of_width(int width) {
    // Starts with as many 5-wide capitals as fit, then makes up the remainder from narrow
    // characters. 27 gives five A and one "!", 25 + 2; 28 gives five A and a space, 25 + 3.
    std::string text(static_cast<std::size_t>(width / 5), 'A');
    switch (width % 5) {
    case 1:
        // No glyph used here is 1 wide, so one A is traded for three "!", a net gain of 6 - 5 = 1.
        // Width 31 becomes five A and "!!!", 25 + 6. Width 1 has no A to give up, hence the
        // minimum of 2.
        text.pop_back();
        text += "!!!";
        break;
    case 2:
        text += "!";
        break;
    case 3:
        text += " ";
        break;
    case 4:
        text += "!!";
        break;
    default:
        break;
    }
    return keep(text);
}

int w(const char* text) {
    // The text goes in as an argument, not as the format, so a label such as "100% %d" is measured
    // literally. The result is the width at scale 1; drawn at scale 2 the text covers twice as
    // many pixels.
    return text_width("%s", text);
}

// Gives each test the same starting state, since the form, the focus, the bindings and the clock
// are globals that form_draw reads. A test normally builds its records, calls draw() and compares
// the returned text with "", which stands for no difference.
class FormDraw : public testing::Test {
  protected:
    void SetUp() override {
        glrec::open_window();
        // Restores the default bindings, because the binding tests expect the default key and
        // button names in the two columns.
        std::copy(std::begin(BINDINGS_DEFAULT), std::end(BINDINGS_DEFAULT), std::begin(bindings));
        capture_slot = nullptr;
        std::memset(pad_named_layout, 0, sizeof pad_named_layout);
        fake_ticks = BLINK_ON;
    }
    void TearDown() override {
        // The records belong to vectors local to the test body, which are gone by now, so the
        // global pointer must not survive into the next test.
        active_form = nullptr;
        focus_index = 0;
        fake_ticks.reset();
        // The current colour is GL state shared by all tests in the window; a tint left behind
        // would colour the next test's quads.
        glColor3f(1, 1, 1);
    }

    // Draws the form with the given focus and checks the texts drawn, exactly and in order.
    static std::string draw(std::vector<FormItem>& form, std::uint16_t focus,
                            const std::vector<glrec::TextDraw>& expected) {
        // Each expected entry is text, x, y and scale. The order counts as well, so the lists also
        // pin when the marker is drawn relative to the label and value of its own line.
        active_form = form.data();
        focus_index = focus;
        glrec::start();
        form_draw();
        glrec::stop();
        return glrec::expect_texts(expected);
    }
};

TEST_F(FormDraw, NothingWithoutAnOpenForm) {
    active_form = nullptr;
    glrec::start();
    form_draw();
    glrec::stop();
    EXPECT_TRUE(glrec::quads().empty());
    EXPECT_EQ(form_widest(), 0);
}

// Pure arithmetic, so it runs without the fixture. The margin is half the screen, rounded down,
// minus 32 and minus the widest width, and stops at 0: 400 and 55 give 200 - 32 - 55 = 113, while
// 169 would give -1 and yields 0. Labels start at margin + 32 and are drawn at twice their
// measured width, so the widest one is centred: 145 to 255 on a 400-pixel screen.
TEST(FormMargin, CentresTheWidestLine) {
    struct Case {
        std::uint16_t widest, screen, margin;
    };
    const Case cases[] = {
        {0, 400, 0},    {55, 400, 113}, {120, 400, 48}, {167, 400, 1}, {168, 400, 0},   {169, 400, 0}, {500, 400, 0},
        {55, 401, 113}, {55, 640, 233}, {1, 66, 0},     {1, 68, 1},    {65535, 400, 0}, {55, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(form_margin(c.widest, c.screen), c.margin) << "widest " << c.widest << " screen " << c.screen;
    }
}

TEST_F(FormDraw, WidestMeasure) {
    // Longer than the 15-wide default on purpose: if the typed text were measured, the text field
    // case would not come out at 27 + 15 = 42.
    char typed[64] = "typed much longer than the default";
    const char* label27 = label_of_width(27);
    const char* default15 = label_of_width(15);
    ASSERT_EQ(w(label27), 27);
    ASSERT_EQ(w(default15), 15);
    const char* wide150 = label_of_width(150);
    const char* wide130 = label_of_width(130);

    // The lists are named variables because list() stores only a pointer to the rows, which must
    // stay alive until the loop at the end has measured every case.
    std::vector<FormItem> bindings_list = {binding("Jump", "jump"), binding(nullptr, "up"), item(ITEM_LINK, "Back"),
                                           end()};
    std::vector<FormItem> link_then_binding = {item(ITEM_LINK, wide150), binding("Jump", "jump"), end()};
    std::vector<FormItem> binding_then_link = {binding("Jump", "jump"), item(ITEM_BUTTON, wide130), end()};
    // The two 150-wide labels sit on kinds that a list does not measure, and the null label must
    // be skipped too, which leaves "Hi" as the only width that counts.
    std::vector<FormItem> unmeasured_rows = {number(wide150, 1), item(ITEM_SPACER, wide150), item(ITEM_TEXT, nullptr),
                                             item(ITEM_TEXT, "Hi"), end()};
    std::vector<FormItem> empty_rows = {end()};

    struct Case {
        const char* what;
        std::vector<FormItem> form;
        std::uint16_t widest;
    };
    // A binding row inside a list assigns 120 instead of taking the maximum, so the order of lines
    // matters: 150 followed by a binding row ends at 120, whereas a binding row followed by 150
    // ends at 150. At top level a binding row is measured by its label like other lines.
    std::vector<Case> cases = {
        {"titles, captions and spacers are not measured",
         {item(ITEM_TITLE, wide150), item(ITEM_CAPTION, wide150), spacer(4), item(ITEM_NONE, wide150), end()},
         0},
        {"null labels are not measured",
         {item(ITEM_LINK), item(ITEM_BUTTON), number(nullptr, 12345), text_field(nullptr, default15, typed), end()},
         0},
        {"the widest labelled record",
         {item(ITEM_TEXT, "Hi"), item(ITEM_LINK, label27), item(ITEM_BUTTON, "B"), end()},
         27},
        {"text field: label plus default text, not the typed text", {text_field(label27, default15, typed), end()}, 42},
        {"a number and a colour measure their labels", {number("AA", 1), color(label27, 0, 0, 0), end()}, 27},
        {"a top-level binding row", {binding(label27, "jump"), end()}, 27},
        {"kind 12 with a label", {item(static_cast<FormItemKind>(12), label27), end()}, 27},
        {"binding rows in a list set widest to 120 over a wider line above",
         {item(ITEM_TEXT, wide150), list(bindings_list, 3, 0), end()},
         120},
        {"a wider line below the list still counts", {list(bindings_list, 3, 0), item(ITEM_TEXT, wide150), end()}, 150},
        {"a binding row resets a wider row before it", {list(link_then_binding, 3, 0), end()}, 120},
        {"a wider row after the binding row counts", {list(binding_then_link, 3, 0), end()}, 130},
        {"lists measure only text, link, button and binding rows",
         {list(unmeasured_rows, 2, 0), end()},
         static_cast<std::uint16_t>(w("Hi"))},
        {"an empty list", {list(empty_rows, 3, 0), end()}, 0},
    };
    for (Case& c : cases) {
        active_form = c.form.data();
        EXPECT_EQ(form_widest(), c.widest) << c.what;
    }
}

TEST_F(FormDraw, LabelsMarkerAndNumberAtMargin113) {
    const char* label = label_of_width(55);
    std::vector<FormItem> form = {item(ITEM_LINK, label), number("N", 7), end()};
    // With margin 113 the label starts at 113 + 32 = 145, the marker at 113 + 8 = 121 and the
    // number's value at 113 + 112 = 225. The value column is fixed and does not follow the length
    // of the label "N". Each line is 16 high, so the second one is at 24.
    EXPECT_EQ(draw(form, 0, {{label, 145, 8, 2}, {HEART, 121, 8, 2}, {"N", 145, 24, 2}, {"7", 225, 24, 2}}), "");
}

// The two sides of the lower limit: 200 - 32 - 167 = 1 and 200 - 32 - 168 = 0. Marker and label
// keep their offsets of 8 and 32 from the margin in both.
TEST_F(FormDraw, MarginsOneAndZero) {
    const char* w167 = label_of_width(167);
    const char* w168 = label_of_width(168);
    std::vector<FormItem> at1 = {item(ITEM_BUTTON, w167), end()};
    std::vector<FormItem> at0 = {item(ITEM_BUTTON, w168), end()};
    EXPECT_EQ(draw(at1, 0, {{w167, 33, 8, 2}, {HEART, 9, 8, 2}}), "");
    EXPECT_EQ(draw(at0, 0, {{w168, 32, 8, 2}, {HEART, 8, 8, 2}}), "");
}

TEST_F(FormDraw, TitleCaptionTextAndSpacers) {
    const char* title = label_of_width(24);
    const char* caption = label_of_width(31);
    // The y positions follow from the heights: the title takes 32 (8 to 40), a caption 16,
    // spacer(0) 8, giving 40 + 16 + 8 = 64, and then 64 + 16 + 20 = 100. The ITEM_NONE record
    // draws nothing and takes no height. Focus 0 marks nothing, as none of these kinds is
    // focusable.
    std::vector<FormItem> form = {
        item(ITEM_TITLE, title), item(ITEM_CAPTION, caption), spacer(0), item(ITEM_CAPTION, "Hi"), spacer(20),
        item(ITEM_NONE, "X"),    item(ITEM_CAPTION, "End"),   end()};
    // Nothing is measured, so the margin is 0; titles and captions centre themselves.
    EXPECT_EQ(draw(form, 0,
                   {{title, 152, 8, 4},
                    {caption, 200 - 31, 40, 2},
                    {"Hi", 200 - w("Hi"), 64, 2},
                    {"End", 200 - w("End"), 100, 2}}),
              "");
    // A line of text sits at margin + 8.
    const char* line = label_of_width(55);
    // Plain text starts in the column where other lines have their marker, 113 + 8 = 121, not at
    // the label column 145.
    std::vector<FormItem> text = {item(ITEM_TEXT, line), item(ITEM_TEXT, "B"), end()};
    EXPECT_EQ(draw(text, 0, {{line, 121, 8, 2}, {"B", 121, 24, 2}}), "");
}

TEST_F(FormDraw, LabelsAreDrawnLiterally) {
    // Used as format strings, these labels would make the drawing code fetch arguments that were
    // never passed. Drawn literally, every character appears, and the centring uses the width of
    // the full text.
    std::vector<FormItem> form = {item(ITEM_TITLE, "%s%n"), item(ITEM_BUTTON, "100% %d"), end()};
    // Only the button counts for the margin, because titles are not measured. The title centres
    // itself: at scale 4 its half width is 2 x w.
    const std::uint16_t margin = form_margin(static_cast<std::uint16_t>(w("100% %d")), 400);
    EXPECT_EQ(draw(form, 0,
                   {{"%s%n", 200 - 2 * w("%s%n"), 8, 4}, {"100% %d", margin + 32, 40, 2}, {HEART, margin + 8, 40, 2}}),
              "");
}

TEST_F(FormDraw, ListKeepsItsHeightWithFewRows) {
    std::vector<FormItem> rows = {item(ITEM_LINK, "One"), item(ITEM_BUTTON, "Two"), end()};
    // The list reserves three rows of 16 although it has two, so the button lands at 24 + 48 = 72.
    // The entries are One 0, Two 1 and After 2, which is why focus 2 marks the button.
    std::vector<FormItem> form = {item(ITEM_CAPTION, "Top"), list(rows, 3, 0), item(ITEM_BUTTON, "After"), end()};
    const int m = form_margin(static_cast<std::uint16_t>(w("After")), 400);
    EXPECT_EQ(draw(form, 2,
                   {{"Top", 200 - w("Top"), 8, 2},
                    {"One", m + 32, 24, 2},
                    {"Two", m + 32, 40, 2},
                    {"After", m + 32, 24 + 48, 2},
                    {HEART, m + 8, 72, 2}}),
              "");
    // An empty list leaves a gap of its full height.
    std::vector<FormItem> none = {end()};
    // The list contributes no entries, so the button is entry 0. It sits at 8 + 2 x 16 = 40, and m
    // still holds because "After" is again the widest label.
    std::vector<FormItem> gap = {list(none, 2, 0), item(ITEM_BUTTON, "After"), end()};
    EXPECT_EQ(draw(gap, 0, {{"After", m + 32, 8 + 32, 2}, {HEART, m + 8, 40, 2}}), "");
}

TEST_F(FormDraw, ScrolledListShowsItsWindowAndCountsHiddenRows) {
    std::vector<FormItem> rows = {item(ITEM_LINK, "R1"), item(ITEM_LINK, "R2"), item(ITEM_LINK, "R3"),
                                  item(ITEM_LINK, "R4"), item(ITEM_LINK, "R5"), end()};
    // With scroll 2 and three visible rows the window shows R3 to R5. Scrolling changes which rows
    // are drawn but not the entry numbers, which still start at R1 = 0.
    std::vector<FormItem> form = {list(rows, 3, 2), item(ITEM_BUTTON, "Done"), end()};
    const int m = form_margin(static_cast<std::uint16_t>(std::max(w("R1"), w("Done"))), 400);
    const std::vector<glrec::TextDraw> rows_3_to_5 = {
        {"R3", m + 32, 8, 2}, {"R4", m + 32, 24, 2}, {"R5", m + 32, 40, 2}};

    // Focus on row 4 (entry 3): marked right after its own label.
    EXPECT_EQ(
        draw(form, 3, {rows_3_to_5[0], rows_3_to_5[1], {HEART, m + 8, 24, 2}, rows_3_to_5[2], {"Done", m + 32, 56, 2}}),
        "");
    // Focus on a hidden row: nothing is marked.
    EXPECT_EQ(draw(form, 1, {rows_3_to_5[0], rows_3_to_5[1], rows_3_to_5[2], {"Done", m + 32, 56, 2}}), "");
    // The button after the list is entry 5: the hidden rows 1 and 2 were counted.
    EXPECT_EQ(
        draw(form, 5, {rows_3_to_5[0], rows_3_to_5[1], rows_3_to_5[2], {"Done", m + 32, 56, 2}, {HEART, m + 8, 56, 2}}),
        "");
}

TEST_F(FormDraw, ListRowsCountTextRowsAndSkipOtherKinds) {
    // Rows: T (text), A (link), B (button), with a number and a title inside that are no rows.
    std::vector<FormItem> rows = {item(ITEM_TEXT, "T"),  number("N", 3),         item(ITEM_LINK, "A"),
                                  item(ITEM_TITLE, "X"), item(ITEM_BUTTON, "B"), end()};
    // The number and title records take up no visible row, no scroll step and no entry number. The
    // text row does use a scroll step and a visible row, but gets no entry number.
    std::vector<FormItem> form = {list(rows, 2, 1), item(ITEM_BUTTON, "C"), end()};
    const int m = form_margin(static_cast<std::uint16_t>(w("A")), 400);
    // scroll 1 hides the text row; A is entry 0, B entry 1, C entry 2. The list takes 2 rows.
    EXPECT_EQ(draw(form, 0, {{"A", m + 32, 8, 2}, {HEART, m + 8, 8, 2}, {"B", m + 32, 24, 2}, {"C", m + 32, 40, 2}}),
              "");
    EXPECT_EQ(draw(form, 2, {{"A", m + 32, 8, 2}, {"B", m + 32, 24, 2}, {"C", m + 32, 40, 2}, {HEART, m + 8, 40, 2}}),
              "");
    // scroll 0 shows the text row (never marked) and A.
    form[0].extra.list.scroll = 0;
    // The list points at the same rows, so only the scroll has to change. A moves down to the
    // second visible row yet stays entry 0, and B falls outside the two visible rows.
    EXPECT_EQ(draw(form, 0, {{"T", m + 32, 8, 2}, {"A", m + 32, 24, 2}, {HEART, m + 8, 24, 2}, {"C", m + 32, 40, 2}}),
              "");
    // A null-labelled row draws nothing but its marker and still takes its place.
    rows[2].label = nullptr;
    // The row change reaches the form through the list's pointer. With the label null, A no longer
    // adds to the measured width, so these positions rely on another label being just as wide.
    EXPECT_EQ(draw(form, 0, {{"T", m + 32, 8, 2}, {HEART, m + 8, 24, 2}, {"C", m + 32, 40, 2}}), "");
}

TEST_F(FormDraw, BindingRowAtMargin48) {
    // "Fire" names an action that does not exist: its label and marker are still drawn, but both
    // binding columns stay empty.
    std::vector<FormItem> rows = {binding("Jump", "jump"), binding("Fire", "no such action"), end()};
    std::vector<FormItem> form = {item(ITEM_CAPTION, "Keys"), list(rows, 2, 0), end()};
    ASSERT_EQ(form_margin(120, 400), 48);
    const std::vector<glrec::TextDraw> caption = {{"Keys", 200 - w("Keys"), 8, 2}};
    // All columns are offsets from margin 200 - 32 - 120 = 48: marker 56 (+8), label 80 (+32),
    // keyboard 208 (+160) and joystick 268 (+220). In a binding row the marker comes after the
    // columns.
    EXPECT_EQ(draw(form, 0,
                   {caption[0],
                    {"Jump", 80, 24, 2},
                    {"z", 208, 24, 2},
                    {"j0:btn0", 268, 24, 2},
                    {HEART, 56, 24, 2},
                    {"Fire", 80, 40, 2}}),
              "");
    // The named layout changes the joystick column; a pending capture blinks over both columns.
    pad_named_layout[0] = 1;
    EXPECT_EQ(draw(form, 1,
                   {caption[0],
                    {"Jump", 80, 24, 2},
                    {"z", 208, 24, 2},
                    {"j0:A Button", 268, 24, 2},
                    {"Fire", 80, 40, 2},
                    {HEART, 56, 40, 2}}),
              "");
    capture_slot = binding_find("jump");
    EXPECT_EQ(draw(form, 0,
                   {caption[0],
                    {"Jump", 80, 24, 2},
                    {"??", 208, 24, 2},
                    {"??", 268, 24, 2},
                    {HEART, 56, 24, 2},
                    {"Fire", 80, 40, 2}}),
              "");
    fake_ticks = BLINK_OFF;
    // In the dark phase both columns of the captured row disappear rather than falling back to the
    // bound names; label and marker are unaffected.
    EXPECT_EQ(draw(form, 0, {caption[0], {"Jump", 80, 24, 2}, {HEART, 56, 24, 2}, {"Fire", 80, 40, 2}}), "");
}

TEST_F(FormDraw, TopLevelBindingRowIsCountedButNotDrawn) {
    const char* label = label_of_width(55);
    // The binding and the kind 12 record take no height, so B follows directly at 24 and C at 40,
    // but each uses up an entry number: B is entry 2 and C entry 4.
    std::vector<FormItem> form = {item(ITEM_BUTTON, label), binding("Jump", "jump"),
                                  item(ITEM_BUTTON, "B"),   item(static_cast<FormItemKind>(12), "Odd"),
                                  item(ITEM_BUTTON, "C"),   end()};
    EXPECT_EQ(draw(form, 2, {{label, 145, 8, 2}, {"B", 145, 24, 2}, {HEART, 121, 24, 2}, {"C", 145, 40, 2}}), "");
    // The binding row (entry 1) and kind 12 (entry 3) are focusable yet show no marker.
    EXPECT_EQ(draw(form, 1, {{label, 145, 8, 2}, {"B", 145, 24, 2}, {"C", 145, 40, 2}}), "");
    EXPECT_EQ(draw(form, 4, {{label, 145, 8, 2}, {"B", 145, 24, 2}, {"C", 145, 40, 2}, {HEART, 121, 40, 2}}), "");
}

TEST_F(FormDraw, NumberArrowsBlinkOnlyWhenFocused) {
    const char* label = label_of_width(55);
    std::vector<FormItem> form = {number(label, 42), number(nullptr, 7), end()};
    // Width of the value in screen pixels, since numbers are drawn at scale 2. The right arrow
    // depends on it: it stands 8 past the end of the value, 225 + value42 + 8, while the left
    // arrow stays 16 before the value at 209.
    const int value42 = 2 * w("42");
    const std::vector<glrec::TextDraw> second = {{"7", 225, 24, 2}};

    fake_ticks = BLINK_ON;
    EXPECT_EQ(draw(form, 0,
                   {{label, 145, 8, 2},
                    {HEART, 121, 8, 2},
                    {"42", 225, 8, 2},
                    {"<", 209, 8, 2},
                    {">", 233 + value42, 8, 2},
                    second[0]}),
              "");
    fake_ticks = BLINK_OFF;
    EXPECT_EQ(draw(form, 0, {{label, 145, 8, 2}, {HEART, 121, 8, 2}, {"42", 225, 8, 2}, second[0]}), "");
    // A null-labelled number still draws its value and, focused, its marker and arrows.
    fake_ticks = BLINK_ON;
    // The marker does not depend on the label, so a line with a null label is still visibly
    // focused. The margin stays 113 because the first line supplies the widest label.
    EXPECT_EQ(draw(form, 1,
                   {{label, 145, 8, 2},
                    {"42", 225, 8, 2},
                    {HEART, 121, 24, 2},
                    {"7", 225, 24, 2},
                    {"<", 209, 24, 2},
                    {">", 233 + 2 * w("7"), 24, 2}}),
              "");
}

TEST_F(FormDraw, TextFieldCursorBlinksAfterTheText) {
    char typed[16] = "Bo";
    const char* label = label_of_width(27);
    const char* deflt = label_of_width(28);
    std::vector<FormItem> form = {text_field(label, deflt, typed), item(ITEM_BUTTON, "Next"), end()};
    const int m = form_margin(55, 400); // 27 + 28
    ASSERT_EQ(m, 113);
    // The typed text starts right where the label ends, 113 + 32 + 54 = 199, without a gap; the
    // label's measured 27 doubles at scale 2. The cursor in turn starts where the typed text ends.
    const int text_x = m + 32 + 2 * 27;
    fake_ticks = BLINK_ON;
    EXPECT_EQ(draw(form, 0,
                   {{label, m + 32, 8, 2},
                    {HEART, m + 8, 8, 2},
                    {"Bo", text_x, 8, 2},
                    {"_", text_x + 2 * w("Bo"), 8, 2},
                    {"Next", m + 32, 24, 2}}),
              "");
    fake_ticks = BLINK_OFF;
    EXPECT_EQ(
        draw(form, 0, {{label, m + 32, 8, 2}, {HEART, m + 8, 8, 2}, {"Bo", text_x, 8, 2}, {"Next", m + 32, 24, 2}}),
        "");
    // Unfocused: no cursor in either phase. Typing more moves neither the margin nor the label.
    std::strcpy(typed, "Bob%s");
    fake_ticks = BLINK_ON;
    // The margin comes from label and default text, so the longer buffer content moves nothing.
    // The "%s" in it also shows that typed text is drawn literally.
    EXPECT_EQ(
        draw(form, 1, {{label, m + 32, 8, 2}, {"Bob%s", text_x, 8, 2}, {"Next", m + 32, 24, 2}, {HEART, m + 8, 24, 2}}),
        "");
    // An empty text puts the cursor right after the label.
    typed[0] = '\0';
    // An empty buffer produces no text draw at all, so the cursor follows the marker directly in
    // the expected list.
    EXPECT_EQ(
        draw(form, 0, {{label, m + 32, 8, 2}, {HEART, m + 8, 8, 2}, {"_", text_x, 8, 2}, {"Next", m + 32, 24, 2}}), "");
}

TEST_F(FormDraw, SwatchTintsOneHeartAndLeavesTheColourWhite) {
    const char* label = label_of_width(55);
    std::vector<FormItem> form = {color(label, 200, 100, 51), item(ITEM_BUTTON, "Next"), end()};
    const int x = 113 + 2 * 55;
    // The swatch is six hearts: five white ones offset around the middle, then the tinted one at x
    // + 16 on the line's own y. The colour line has its label at margin + 8 like plain text and is
    // not focusable, so "Next" is entry 0.
    EXPECT_EQ(draw(form, 0,
                   {{label, 121, 8, 2},
                    {HEART, x + 14, 6, 2},
                    {HEART, x + 18, 6, 2},
                    {HEART, x + 14, 10, 2},
                    {HEART, x + 16, 10, 2},
                    {HEART, x + 18, 10, 2},
                    {HEART, x + 16, 8, 2},
                    {"Next", 145, 24, 2},
                    {HEART, 121, 24, 2}}),
              "");
    const std::vector<glrec::Quad>& quads = glrec::quads();
    // label_of_width(55) is eleven capital A, one quad each. The five white hearts are quads 11 to
    // 15 and the tinted one is quad 16.
    const std::size_t label_quads = 11;
    for (std::size_t i = 0; i < quads.size(); ++i) {
        const bool tinted = i == label_quads + 5;
        const std::array<float, 3> expected =
            tinted ? std::array<float, 3>{200 / 255.0f, 100 / 255.0f, 51 / 255.0f} : std::array<float, 3>{1, 1, 1};
        EXPECT_EQ(quads[i].color, expected) << "quad " << i;
    }
    // The quads alone would not reveal a tint left behind after the last one; whatever is drawn
    // after the form would inherit it.
    EXPECT_EQ((glrec::current_color()), (std::array<float, 3>{1, 1, 1}));
}

TEST_F(FormDraw, CoordinatesWrapAt16Bits) {
    // A title of width 120 on a 400-pixel screen starts at 200 - 240 = -40, that is 65496, which GL
    // receives as the short -40.
    const char* title = label_of_width(120);
    std::vector<FormItem> form = {item(ITEM_TITLE, title), end()};
    // The title's half width at scale 4 is 2 x 120 = 240, more than half the screen. The 16-bit
    // value 65496 is 65536 - 40, so read as a signed short it is -40 and the title runs off the
    // left edge instead of landing far to the right.
    EXPECT_EQ(draw(form, 0, {{title, -40, 8, 4}}), "");
}

// Pixels as the window shows them, top row first.
std::vector<std::uint32_t> read_screen() {
    std::vector<std::uint8_t> rgb(400 * 240 * 3);
    // The index computation below expects rows of exactly 400 x 3 bytes, so padding at the end of
    // rows is switched off.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 400, 240, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    std::vector<std::uint32_t> pixels(400 * 240);
    for (std::size_t y = 0; y < 240; ++y) {
        for (std::size_t x = 0; x < 400; ++x) {
            // GL returns the bottom row first, so screen row 0 is row 239 of the buffer. Each
            // pixel is packed as 0xRRGGBB.
            const std::uint8_t* p = &rgb[((239 - y) * 400 + x) * 3];
            pixels[y * 400 + x] = static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
        }
    }
    return pixels;
}

bool glyph_pixel(const FontGlyph& g, int row, int column) {
    // The sheet is a bitmap 64 pixels wide, with glyph rows 7 pixels high and the lowest bit of a
    // byte leftmost. For a glyph in row 1 at x 9, pixel row 2 and column 3 give n = 64 x 9 + 12 =
    // 588, which is bit 4 of byte 73.
    const int n = 64 * (7 * g.row + row) + g.x + column;
    return (FONT_BITMAP[static_cast<std::size_t>(n / 8)] >> (n % 8)) & 1;
}

// The screen pixels a glyph drawn at (x, y, scale) sets.
std::vector<std::pair<int, int>> glyph_cover(const FontGlyph& g, int x, int y, int scale) {
    std::vector<std::pair<int, int>> cover;
    for (int r = 0; r < 7; ++r) {
        for (int c = 0; c < g.width; ++c) {
            if (glyph_pixel(g, r, c)) {
                for (int dy = 0; dy < scale; ++dy) {
                    for (int dx = 0; dx < scale; ++dx) {
                        cover.emplace_back(x + c * scale + dx, y + r * scale + dy);
                    }
                }
            }
        }
    }
    return cover;
}

TEST_F(FormDraw, PixelsOfTitleMarkerAndSwatch) {
    const FontGlyph* a = glrec::glyph_of('A');
    const FontGlyph* heart = glrec::glyph_of(0xA4);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(heart, nullptr);
    std::vector<FormItem> form = {item(ITEM_TITLE, "A"), color("AAAAA", 30, 160, 250), item(ITEM_BUTTON, "A"), end()};
    active_form = form.data();
    focus_index = 0;
    // Unlit pixels are compared with 0 below, so anything an earlier test left in the window has
    // to be cleared to black first.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    form_draw();
    text_draw(0, 200, 3, "A"); // drawn after the form, in the colour it left
    // Read before the buffers are swapped, because the contents of the back buffer are undefined
    // afterwards.
    const std::vector<std::uint32_t> screen = read_screen();
    SDL_GL_SwapBuffers();
    auto at = [&](int x, int y) { return screen[static_cast<std::size_t>(y * 400 + x)]; };

    // Every pixel inside the title's glyph cell (scale 4 at x 200 - 2 x 5 = 190) is lit exactly where
    // the sheet has a bit.
    const auto title = glyph_cover(*a, 190, 8, 4);
    for (int y = 8; y < 8 + 28; ++y) {
        // The range goes four pixels past the glyph on both sides, so stray pixels next to it are
        // caught as well.
        for (int x = 186; x < 190 + 4 * a->width + 4; ++x) {
            const bool lit = std::find(title.begin(), title.end(), std::make_pair(x, y)) != title.end();
            EXPECT_EQ(at(x, y), lit ? 0xFFFFFFu : 0u) << "title pixel " << x << "," << y;
        }
    }

    // The swatch: margin 200 - 32 - 25 = 143, X = 143 + 50 = 193; the tinted heart at (209, 40).
    const int sx = 193;
    const auto tinted = glyph_cover(*heart, sx + 16, 40, 2);
    ASSERT_FALSE(tinted.empty());
    for (const auto& [x, y] : tinted) {
        const std::uint32_t p = at(x, y);
        // The tint passes through floating point and back to 8 bits, so a channel may be off by
        // one from rounding.
        EXPECT_NEAR(static_cast<int>(p >> 16), 30, 1) << x << "," << y;
        EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), 160, 1) << x << "," << y;
        EXPECT_NEAR(static_cast<int>(p & 0xFF), 250, 1) << x << "," << y;
    }
    // Offsets of the five white hearts from the line's position; y is 40 because the title above
    // takes 32.
    const int whites[5][2] = {{14, -2}, {18, -2}, {14, 2}, {16, 2}, {18, 2}};
    std::size_t white_only = 0;
    for (const auto& offset : whites) {
        for (const auto& px : glyph_cover(*heart, sx + offset[0], 40 + offset[1], 2)) {
            // The tinted heart is drawn last and covers the white ones, so only pixels outside it
            // can be expected to be white.
            if (std::find(tinted.begin(), tinted.end(), px) == tinted.end()) {
                EXPECT_EQ(at(px.first, px.second), 0xFFFFFFu) << px.first << "," << px.second;
                ++white_only;
            }
        }
    }
    // Ensures that the loop compared something: if the tinted heart covered every white pixel, the
    // checks above would pass without having run.
    EXPECT_GT(white_only, 0u);

    // The focus marker of the button (entry 0) at margin + 8, y 56; the text after the form is white.
    for (const auto& [x, y] : glyph_cover(*heart, 143 + 8, 56, 2)) {
        EXPECT_EQ(at(x, y), 0xFFFFFFu) << "marker " << x << "," << y;
    }
    for (const auto& [x, y] : glyph_cover(*a, 0, 200, 3)) {
        EXPECT_EQ(at(x, y), 0xFFFFFFu) << "after the form " << x << "," << y;
    }
}

} // namespace
