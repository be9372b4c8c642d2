// The error box's decisions without a display: UTF-8 cells, word wrapping, layout, scrolling and
// what dismisses the box.
#include "app/error_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies each view into an owned string, since the expected lines are held as std::string and the
// two vectors must have one type for EXPECT_EQ to compare and print them.
std::vector<std::string> as_strings(const std::vector<std::string_view>& lines) {
    return {lines.begin(), lines.end()};
}

// One wrapping example. Both widths are in pixels, so a line holds width_px / glyph cells: 60 / 6
// gives 10, one too few for the 11 cells of "hello world", while 66 / 6 gives exactly 11.
struct WrapCase {
    const char* name;
    std::string text;
    std::uint32_t width_px;
    // Pixels per cell. Zero must not reach a division: it counts as 1, so a width of 2 then holds
    // two cells and "abc" becomes "ab" and "c".
    std::uint32_t glyph;
    std::vector<std::string> lines;
};

TEST(ErrorBoxWrap, Cases) {
    // Where a word is longer than a line, the cases fix that it starts on a line of its own
    // instead of filling up the one before: at 4 cells "ab cdefghij" gives "ab", "cdef", "ghij",
    // not "ab c" first. In "abcd efgh" the space would be the fifth cell; it is dropped at the
    // break and costs the first line nothing.
    const WrapCase cases[] = {
        {"empty text", "", 60, 6, {}},
        {"fits", "hello world", 66, 6, {"hello world"}},
        {"breaks at the last space", "hello world", 60, 6, {"hello", "world"}},
        {"break right at the edge", "abcd efgh", 24, 6, {"abcd", "efgh"}},
        {"long word split", "abcdefghij", 24, 6, {"abcd", "efgh", "ij"}},
        {"long word after a short one", "ab cdefghij", 24, 6, {"ab", "cdef", "ghij"}},
        {"spaces at a break dropped", "ab    cd", 24, 6, {"ab", "cd"}},
        {"blank line kept", "a\n\nb", 60, 6, {"a", "", "b"}},
        {"final newline adds no line", "a\n", 60, 6, {"a"}},
        {"lone newline is one blank line", "\n", 60, 6, {""}},
        {"two newlines", "\n\n", 60, 6, {"", ""}},
        {"indentation kept", "  ab cd", 30, 6, {"  ab", "cd"}},
        {"trailing blanks trimmed", "ab   \nc", 60, 6, {"ab", "c"}},
        {"tabs and carriage returns are blanks", "ab\tcd\r\nef", 18, 6, {"ab", "cd", "ef"}},
        {"narrower than a glyph: one cell a line", "abc", 3, 6, {"a", "b", "c"}},
        {"zero glyph width counts as 1", "abc", 2, 0, {"ab", "c"}},
        {"cells are code points", "h\xC3\xA9llo w\xC3\xB6rld", 30, 6, {"h\xC3\xA9llo", "w\xC3\xB6rld"}},
        {"never splits a sequence", "\xC3\xA9\xC3\xA9\xC3\xA9", 12, 6, {"\xC3\xA9\xC3\xA9", "\xC3\xA9"}},
        {"percent signs are text", "100% %s%n done", 120, 6, {"100% %s%n done"}},
    };
    for (const WrapCase& c : cases) {
        // The wrapped lines are views, so the text must outlive them; c.text does, as a member of
        // the array. A temporary string here would leave them dangling.
        EXPECT_EQ(as_strings(error_box_wrap(c.text, c.width_px, c.glyph)), c.lines) << c.name;
    }
}

// Removes the same four characters that wrapping treats as blanks. Wrapped and original text can
// then be compared wherever the breaks fell; a lost, doubled or moved character still shows, a
// lost blank does not.
std::string strip_blanks(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            out.push_back(c);
        }
    }
    return out;
}

// Several thousand characters of words of many lengths, blank lines, runs of spaces and one word
// longer than any line.
std::string long_text() {
    std::string text;
    for (int i = 0; i < 900; ++i) {
        // Since 7 and 11 share no factor, the lengths run through all of 1 to 11 in every eleven
        // words (1, 8, 4, 11, ...). The words alone come to more than 5000 characters, which the
        // test using this text asserts.
        text += std::string(static_cast<std::size_t>(1 + (i * 7) % 11), static_cast<char>('a' + i % 26));
        // The order of the two checks matters for i = 0, a multiple of both 97 and 13: it gets the
        // blank line, not the three spaces.
        text += i % 97 == 0 ? "\n\n" : (i % 13 == 0 ? "   " : " ");
        if (i == 450) {
            // At 300 cells this word has to be split at every width tried up to 200 columns, but
            // fits whole at 10000.
            text += std::string(300, 'W') + " ";
        }
    }
    return text;
}

// Counts cells, not bytes. Without a space, find gives npos and substr then takes the whole line,
// so a line of one word counts in full.
std::size_t first_word_cells(std::string_view line) {
    const std::size_t end = line.find(' ');
    return error_box_columns(line.substr(0, end));
}

// Whatever the width: no line too wide, nothing lost or reordered, lines are views into the text,
// and each break is greedy (the blanks dropped at the break and the next line's first word would
// not have fitted).
TEST(ErrorBoxWrap, LongTextKeepsEverythingAndBreaksGreedily) {
    const std::string text = long_text();
    ASSERT_GT(text.size(), 5000u);
    // The widths go from one cell a line, where every word longer than one letter is split, to
    // 10000 columns, where only the newlines break this text. Multiplying by the glyph width of 6
    // makes each width an exact number of columns.
    for (std::uint32_t columns : {1u, 2u, 7u, 40u, 72u, 200u, 10000u}) {
        const auto lines = error_box_wrap(text, columns * 6, 6);
        std::string joined;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string_view line = lines[i];
            ASSERT_LE(error_box_columns(line), columns) << "line " << i;
            // These two bounds also make the pointer subtraction further down valid, which needs
            // both lines to lie in the same buffer.
            ASSERT_GE(line.data(), text.data());
            ASSERT_LE(line.data() + line.size(), text.data() + text.size());
            joined += line;
            // Empty lines come from newlines, not from a lack of room, so pairs with one say
            // nothing about greedy breaking.
            if (i + 1 < lines.size() && !line.empty() && !lines[i + 1].empty()) {
                // The piece of the original text that wrapping left out between this line and the
                // next. It is empty when a long word was split there.
                const std::string_view between(
                    line.data() + line.size(),
                    static_cast<std::size_t>(lines[i + 1].data() - (line.data() + line.size())));
                // A newline forces a break however much room is left, so the greedy rule is
                // checked only within a paragraph.
                const bool same_paragraph = between.find('\n') == std::string_view::npos;
                const std::size_t next_word = first_word_cells(lines[i + 1]);
                if (same_paragraph && !between.empty() && next_word <= columns) {
                    // Joining the pair again must overflow the line: for "hello" and "world" at 10
                    // columns, 5 + 1 + 5 = 11. The size of the gap can stand for its cells because
                    // blanks are one byte each.
                    EXPECT_GT(error_box_columns(line) + between.size() + next_word, columns)
                        << "line " << i << " width " << columns;
                }
            }
        }
        EXPECT_EQ(strip_blanks(joined), strip_blanks(text)) << "width " << columns;
    }
}

// Counting and decoding must agree on malformed input: each bad byte is one cell, decodes to
// U+FFFD and uses up one byte, so reading resumes at the very next byte. The overlong C0 80 is
// therefore two cells, not one or none.
TEST(ErrorBoxUtf8, CellsAndDecoding) {
    struct Case {
        std::string bytes;
        std::size_t cells;
        // The code point decoded at offset 0. For C3 A9 the payload bits are 3 and 0x29, and 3 *
        // 64 + 0x29 = 0xE9.
        std::uint32_t first;
        std::size_t first_length;
    } const cases[] = {
        {"abc", 3, 'a', 1},
        {"\xC3\xA9", 1, 0xE9, 2},
        {"\xE2\x82\xAC!", 2, 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 1, 0x1F600, 4},
        {"\x80", 1, 0xFFFD, 1},             // stray continuation byte
        {"\xC0\x80", 2, 0xFFFD, 1},         // overlong NUL
        {"\xE0\x80\x80", 3, 0xFFFD, 1},     // overlong
        {"\xED\xA0\x80", 3, 0xFFFD, 1},     // surrogate
        {"\xE2\x82", 2, 0xFFFD, 1},         // cut short
        {"\xF4\x90\x80\x80", 4, 0xFFFD, 1}, // beyond U+10FFFF
        {"\xF5\x80\x80\x80", 4, 0xFFFD, 1}, // invalid lead
        {"\xC3"
         "A",
         2, 0xFFFD, 1}, // lead without continuation
    };
    for (const Case& c : cases) {
        // Starts at a value that no case expects, so a decode that failed to set the length would
        // be noticed.
        std::size_t length = 0;
        EXPECT_EQ(error_box_columns(c.bytes), c.cells) << testing::PrintToString(c.bytes);
        EXPECT_EQ(error_box_decode(c.bytes, 0, length), c.first) << testing::PrintToString(c.bytes);
        EXPECT_EQ(length, c.first_length) << testing::PrintToString(c.bytes);
    }
}

// Shared edges count as inside, so a part may lie flush with the border of the box.
bool inside(const ErrorBoxRect& inner, const ErrorBoxRect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

// A rectangle of zero width overlaps nothing; the scroll bar has that width when the text does not
// scroll. Rectangles that only touch are disjoint too, as the far edge x + w is not part of the
// rectangle.
bool disjoint(const ErrorBoxRect& a, const ErrorBoxRect& b) {
    return a.w == 0 || b.w == 0 || a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
}

// About `size` characters of words of many lengths in one paragraph.
std::string words(std::size_t size) {
    std::string text;
    // Stops after the word that reaches the size, so the result can be up to 9 characters longer
    // than asked. There is no newline in it, which lets a wider box reduce the number of lines.
    for (int i = 0; text.size() < size; ++i) {
        text += std::string(static_cast<std::size_t>(1 + (i * 5) % 9), static_cast<char>('a' + i % 26)) + " ";
    }
    return text;
}

// Gives exactly `count` lines once wrapped, because the final newline adds none; the scrolling
// test relies on this for its 300. The lines are short, so widening the box cannot make them
// fewer.
std::string many_lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "line " + std::to_string(i) + "\n";
    }
    return text;
}

TEST(ErrorBoxLayout, FitsTheScreenAndScrollsOnlyWhenItMust) {
    struct Case {
        const char* name;
        std::string text;
        int screen_w, screen_h;
        bool scrolls;
        // Whether the text area exceeds 72 cells, 432 pixels at this glyph width. 9000 characters
        // need at least 125 such lines, 1625 pixels at 13 each, so the box must widen on a screen
        // 1024 high. 300 short lines need 3900 pixels at any width, so that box scrolls and stays
        // narrow.
        bool wider_than_reading_width;
    } const cases[] = {
        {"short", "Cannot load \"data/a.bmp\"", 1280, 1024, false, false},
        {"several thousand characters", words(4000), 1280, 1024, false, false},
        {"too tall at reading width: widened", words(9000), 1280, 1024, false, true},
        {"too tall even at screen width: scrolls", many_lines(300), 1280, 1024, true, false},
        {"long text too tall at screen width", words(40000), 1280, 1024, true, true},
        {"long text on a small screen scrolls", long_text(), 640, 480, true, true},
        {"unknown screen size", many_lines(300), 0, 0, false, false},
        {"empty", "", 1280, 1024, false, false},
    };
    const int glyph = 6, line_height = 13;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ErrorBoxLayout layout = error_box_layout(c.text, {glyph, line_height, c.screen_w, c.screen_h});
        const ErrorBoxRect box{0, 0, layout.width, layout.height};
        EXPECT_EQ(layout.scrolls, c.scrolls);
        // A screen size of 0 means unknown: there is no limit to hold the box to, and all 300
        // lines are expected to show without scrolling.
        if (c.screen_w > 0) {
            EXPECT_LE(layout.width, c.screen_w);
            EXPECT_LE(layout.height, c.screen_h);
        }
        EXPECT_EQ(layout.text.w > 72 * glyph, c.wider_than_reading_width);
        if (layout.scrolls) {
            EXPECT_LT(layout.visible_lines, static_cast<int>(layout.lines.size()));
            EXPECT_GT(layout.scroll_bar.w, 0);
            EXPECT_EQ(layout.scroll_bar.h, layout.text.h);
        } else {
            EXPECT_EQ(layout.visible_lines, static_cast<int>(layout.lines.size()));
            EXPECT_EQ(layout.scroll_bar.w, 0);
        }
        // The text area is a whole number of lines high, so no line is shown cut in half.
        EXPECT_EQ(layout.text.h, layout.visible_lines * line_height);
        for (std::string_view line : layout.lines) {
            EXPECT_LE(static_cast<int>(error_box_columns(line)) * glyph, layout.text.w);
        }
        EXPECT_TRUE(inside(layout.icon, box));
        EXPECT_TRUE(inside(layout.text, box));
        EXPECT_TRUE(inside(layout.scroll_bar, box));
        EXPECT_TRUE(inside(layout.button, box));
        EXPECT_TRUE(disjoint(layout.icon, layout.text));
        EXPECT_TRUE(disjoint(layout.text, layout.scroll_bar));
        EXPECT_TRUE(disjoint(layout.text, layout.button));
        EXPECT_TRUE(disjoint(layout.icon, layout.button));
        // Comparing doubled values avoids a rounded half and demands equal margins to the pixel: a
        // button 76 wide in a box of 300 must sit at x = 112, as 224 + 76 = 300.
        EXPECT_EQ(layout.button.x * 2 + layout.button.w, layout.width); // centred
        EXPECT_GE(layout.button.y, layout.text.y + layout.text.h);      // below the text
    }
}

TEST(ErrorBoxLayout, ShortTextIsCentredBesideTheIcon) {
    const ErrorBoxLayout layout = error_box_layout("Cannot load", {6, 13, 1280, 1024});
    ASSERT_EQ(layout.lines.size(), 1u);
    // Both sides are twice a vertical centre, so the tolerance of 1 allows half a pixel, the
    // rounding left when the two heights differ by an odd number.
    EXPECT_NEAR(layout.text.y * 2 + layout.text.h, layout.icon.y * 2 + layout.icon.h, 1);
    EXPECT_GT(layout.text.x, layout.icon.x + layout.icon.w);
}

TEST(ErrorBoxScroll, ClampsAndMovesTheThumb) {
    const ErrorBoxLayout layout = error_box_layout(many_lines(300), {6, 13, 1280, 1024});
    ASSERT_TRUE(layout.scrolls);
    const int last_top = 300 - layout.visible_lines;
    EXPECT_EQ(error_box_scroll(layout, 0, -1), 0);
    EXPECT_EQ(error_box_scroll(layout, 0, 1), 1);
    EXPECT_EQ(error_box_scroll(layout, 5, 1 << 30), last_top);
    EXPECT_EQ(error_box_scroll(layout, last_top, 1), last_top);
    EXPECT_EQ(error_box_scroll(layout, 10, -(1 << 30)), 0);

    // error_box_key_scroll gives a distance to move, not a position. It has to go through
    // error_box_scroll, which applies it to the current top line and clamps the result.
    EXPECT_EQ(error_box_scroll(layout, 0, error_box_key_scroll(layout, BOX_KEY_END)), last_top);
    EXPECT_EQ(error_box_scroll(layout, last_top, error_box_key_scroll(layout, BOX_KEY_HOME)), 0);
    // A page is one line less than the view, so the last line read stays visible at the top.
    EXPECT_EQ(error_box_key_scroll(layout, BOX_KEY_PAGE_DOWN), layout.visible_lines - 1);
    EXPECT_EQ(error_box_key_scroll(layout, BOX_KEY_UP), -1);
    EXPECT_EQ(error_box_key_scroll(layout, BOX_KEY_RETURN), 0);

    const ErrorBoxRect& track = layout.scroll_bar;
    const ErrorBoxRect first = error_box_thumb(layout, 0);
    const ErrorBoxRect middle = error_box_thumb(layout, last_top / 2);
    const ErrorBoxRect last = error_box_thumb(layout, last_top);
    EXPECT_EQ(first.y, track.y);
    EXPECT_EQ(last.y + last.h, track.y + track.h);
    EXPECT_GT(middle.y, first.y);
    EXPECT_LT(middle.y, last.y);
    // The thumb is to its track as the visible lines are to all lines, rounded down. With 70 of
    // 300 visible the track is 910 pixels and the thumb 910 * 70 / 300 = 212.
    EXPECT_EQ(first.h, track.h * layout.visible_lines / 300);

    const ErrorBoxLayout still = error_box_layout("short", {6, 13, 1280, 1024});
    for (ErrorBoxKey key : {BOX_KEY_UP, BOX_KEY_DOWN, BOX_KEY_PAGE_UP, BOX_KEY_PAGE_DOWN, BOX_KEY_HOME, BOX_KEY_END}) {
        EXPECT_EQ(error_box_key_scroll(still, key), 0);
    }
}

TEST(ErrorBoxScroll, ThumbKeepsAMinimumSize) {
    // At most 78 lines of 13 pixels fit on this screen, so a proportional thumb would be 1014 * 78
    // / 100000, which rounds down to 0 pixels. The minimum size is what keeps it visible.
    const ErrorBoxLayout layout = error_box_layout(many_lines(100000), {6, 13, 1280, 1024});
    ASSERT_TRUE(layout.scrolls);
    const ErrorBoxRect thumb = error_box_thumb(layout, error_box_scroll(layout, 0, 1 << 30));
    EXPECT_GE(thumb.h, 10);
    // The enlarged thumb must still end flush with the track, so its travel has to be measured
    // over the track less the thumb's real height.
    EXPECT_EQ(thumb.y + thumb.h, layout.scroll_bar.y + layout.scroll_bar.h);
}

// One step of input: a key press or release, or a primary button press or release on or off OK.
struct Step {
    enum Kind { PRESS, RELEASE, CLICK_DOWN, CLICK_UP } kind;
    // Read only for PRESS and RELEASE; the click steps carry BOX_KEY_OTHER as a filler. In the
    // same way on_button matters only for the clicks.
    ErrorBoxKey key;
    bool on_button;
};

TEST(ErrorBoxInput, WhatDismisses) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool dismissed; // by the last step, and by no earlier one
    } const cases[] = {
        {"Return pressed and released",
         {{Step::PRESS, BOX_KEY_RETURN, false}, {Step::RELEASE, BOX_KEY_RETURN, false}},
         true},
        {"Escape pressed and released",
         {{Step::PRESS, BOX_KEY_ESCAPE, false}, {Step::RELEASE, BOX_KEY_ESCAPE, false}},
         true},
        {"keypad Enter", {{Step::PRESS, BOX_KEY_KP_ENTER, false}, {Step::RELEASE, BOX_KEY_KP_ENTER, false}}, true},
        {"release of a key held before the box", {{Step::RELEASE, BOX_KEY_RETURN, false}}, false},
        {"release of another key",
         {{Step::PRESS, BOX_KEY_RETURN, false}, {Step::RELEASE, BOX_KEY_ESCAPE, false}},
         false},
        {"its own release after another's",
         {{Step::PRESS, BOX_KEY_RETURN, false},
          {Step::RELEASE, BOX_KEY_ESCAPE, false},
          {Step::RELEASE, BOX_KEY_RETURN, false}},
         true},
        {"a later press takes over",
         {{Step::PRESS, BOX_KEY_RETURN, false},
          {Step::PRESS, BOX_KEY_OTHER, false},
          {Step::RELEASE, BOX_KEY_RETURN, false}},
         false},
        {"a scrolling key", {{Step::PRESS, BOX_KEY_DOWN, false}, {Step::RELEASE, BOX_KEY_DOWN, false}}, false},
        {"one release per press",
         {{Step::PRESS, BOX_KEY_OTHER, false},
          {Step::RELEASE, BOX_KEY_OTHER, false},
          {Step::RELEASE, BOX_KEY_OTHER, false}},
         false},
        {"click on OK", {{Step::CLICK_DOWN, BOX_KEY_OTHER, true}, {Step::CLICK_UP, BOX_KEY_OTHER, true}}, true},
        {"pressed on OK, released off it",
         {{Step::CLICK_DOWN, BOX_KEY_OTHER, true}, {Step::CLICK_UP, BOX_KEY_OTHER, false}},
         false},
        {"pressed off OK, released on it",
         {{Step::CLICK_DOWN, BOX_KEY_OTHER, false}, {Step::CLICK_UP, BOX_KEY_OTHER, true}},
         false},
        {"release on OK with no press", {{Step::CLICK_UP, BOX_KEY_OTHER, true}}, false},
        {"a click ends with its release",
         {{Step::CLICK_DOWN, BOX_KEY_OTHER, true},
          {Step::CLICK_UP, BOX_KEY_OTHER, false},
          {Step::CLICK_UP, BOX_KEY_OTHER, true}},
         false},
    };
    for (const Case& c : cases) {
        // A new object for each case, because it remembers a press until its release and several
        // cases end with one still pending.
        ErrorBoxInput input;
        bool dismissed = false;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            // Cleared at every step, as presses return nothing: after the loop the flag tells only
            // what the last step did.
            dismissed = false;
            switch (s.kind) {
            case Step::PRESS:
                input.key_press(s.key);
                break;
            case Step::RELEASE:
                dismissed = input.key_release(s.key);
                break;
            case Step::CLICK_DOWN:
                input.button_press(s.on_button);
                break;
            case Step::CLICK_UP:
                dismissed = input.button_release(s.on_button);
                break;
            }
            if (i + 1 < c.steps.size()) {
                ASSERT_FALSE(dismissed) << c.name << ": dismissed early at step " << i;
            }
        }
        EXPECT_EQ(dismissed, c.dismissed) << c.name;
    }
}

TEST(ErrorBoxInput, ButtonLooksPressedOnlyWhileItsClickIsOverIt) {
    ErrorBoxInput input;
    EXPECT_FALSE(input.button_looks_pressed(true));
    input.button_press(true);
    EXPECT_TRUE(input.button_looks_pressed(true));
    EXPECT_FALSE(input.button_looks_pressed(false));
    // Letting go away from OK ends the click, so moving the pointer back over the button must not
    // make it look pressed again.
    input.button_release(false);
    EXPECT_FALSE(input.button_looks_pressed(true));
    // A press that began off the button never belongs to it, even when the pointer is over the
    // button afterwards.
    input.button_press(false);
    EXPECT_FALSE(input.button_looks_pressed(true));
}

} // namespace
