// The native modal message box used by fatal_error. One implementation per platform
// (error_box_x11.cpp, error_box_win32.cpp), plus the platform-neutral decisions of the box we draw
// ourselves on X11 (error_box_layout.cpp): wrapping, layout and how keys and clicks dismiss it, so that
// they can be tested without a display.
#pragma once
#include "app/platform.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Shows a modal box with the error icon, the given title, the whole text (wrapped to fit) and one
// OK button, transient for `owner` when it is not 0, and waits until it is dismissed. Returns false
// when nothing was shown (no display can be reached, the box could not be built) or the box did
// not end by being dismissed. The text is shown literally: it is never used as a format.
bool error_box_show(const char* title, const char* text, NativeWindow owner);

// Core X fonts the box tries, in order; the first that loads is used. Character-cell fonts, so that
// one glyph width measures every line.
inline constexpr const char* ERROR_BOX_FONTS[] = {
    "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1",
    "fixed",
    "6x13",
    "*-fixed-*",
};

// The window property through which the box publishes the lines it shows (UTF8_STRING, lines
// joined by '\n'), so that tools and tests can read the text back.
inline constexpr const char* ERROR_BOX_LINES_PROPERTY = "_VELMORA_ERROR_LINES";

// Number of character cells a piece of UTF-8 text takes: one per code point, and one per byte that
// is not part of a well-formed sequence.
std::size_t error_box_columns(std::string_view text);

// Decodes the code point that starts at text[pos] and stores its byte length in `length` (at least
// 1). A malformed, overlong or surrogate sequence yields U+FFFD with length 1.
std::uint32_t error_box_decode(std::string_view text, std::size_t pos, std::size_t& length);

// Word-wraps `text` into lines no wider than width_px for a character-cell font whose cells are
// glyph_width pixels wide (at least one cell per line, whatever the width). '\n' ends a line (a
// final '\n' starts no empty line), so blank lines stay; lines break at spaces, tabs or carriage
// returns, which are dropped at the break; a word longer than a line is split across lines.
// Leading white space of a paragraph is kept, trailing white space of a line is not.
// The lines are views into `text`: valid as long as it is.
std::vector<std::string_view> error_box_wrap(std::string_view text, std::uint32_t width_px, std::uint32_t glyph_width);

// Pixel measures of the font and the screen the box is laid out for.
struct ErrorBoxMetrics {
    int glyph_width;  // cell width of the font
    int line_height;  // ascent + descent
    int screen_width; // of the screen the box appears on
    int screen_height;
};

struct ErrorBoxRect {
    int x, y, w, h;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

// Where everything goes. The box first wraps to a comfortable reading width; when the text is then
// too tall for the screen it wraps to the screen's width; when even that is too tall it shows as
// many lines as fit and scrolls (scroll bar at the right of the text).
struct ErrorBoxLayout {
    std::vector<std::string_view> lines; // every line of the text (views into it)
    int width, height;                   // the box's fixed size
    ErrorBoxRect icon;                   // the error icon
    ErrorBoxRect text;                   // the text area: visible_lines lines of line_height
    int visible_lines;                   // lines shown at once (== lines.size() unless it scrolls)
    bool scrolls;
    ErrorBoxRect scroll_bar; // the scroll bar's track (w == 0 when it does not scroll)
    ErrorBoxRect button;     // the OK button
};

ErrorBoxLayout error_box_layout(std::string_view text, const ErrorBoxMetrics& metrics);

// The first line shown after scrolling from `top` by `delta` lines, clamped so that the last page
// stays full.
int error_box_scroll(const ErrorBoxLayout& layout, int top, int delta);

// The scroll bar's thumb for the first shown line `top` (inside layout.scroll_bar).
ErrorBoxRect error_box_thumb(const ErrorBoxLayout& layout, int top);

// Keys the box reacts to. Scrolling keys act on press; the dismissing keys act on a release that
// matches the last press, so that a key already held when the box appeared does not dismiss it.
enum ErrorBoxKey : std::uint8_t {
    BOX_KEY_OTHER,
    BOX_KEY_RETURN,
    BOX_KEY_KP_ENTER,
    BOX_KEY_ESCAPE,
    BOX_KEY_UP,
    BOX_KEY_DOWN,
    BOX_KEY_PAGE_UP,
    BOX_KEY_PAGE_DOWN,
    BOX_KEY_HOME,
    BOX_KEY_END,
};

// What dismisses the box: a dismissing key released after its own press, or a primary click that
// was both pressed and released over the OK button.
struct ErrorBoxInput {
    ErrorBoxKey pressed_key = BOX_KEY_OTHER;
    bool pressed_on_button = false;

    void key_press(ErrorBoxKey key) { pressed_key = key; }
    // True when this release dismisses the box.
    bool key_release(ErrorBoxKey key);
    void button_press(bool on_button) { pressed_on_button = on_button; }
    // True when this release dismisses the box.
    bool button_release(bool on_button);
    // The button shows pressed while the click that began on it is held over it.
    bool button_looks_pressed(bool pointer_on_button) const { return pressed_on_button && pointer_on_button; }
};

// Lines a key scrolls by: 0 for keys that do not scroll and for a box that does not scroll; Home and
// End scroll by the whole text (error_box_scroll clamps).
int error_box_key_scroll(const ErrorBoxLayout& layout, ErrorBoxKey key);
