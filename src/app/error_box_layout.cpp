// The platform-neutral decisions of the error box that we draw ourselves (the X11 box): UTF-8
// cells, word wrapping, layout, scrolling, and what dismisses the box. Plain functions of their
// inputs, so that they are tested without a display.
#include "app/error_box.h"

#include <algorithm>
#include <cstring>
#include <string>

// Text passes from decoding to wrapping to layout, and the box then scrolls and paints by that
// result. Decoding underlies both wrapping and measuring, which count one cell per decoded step,
// so they agree even on malformed bytes. The layout's lines are views into the caller's text,
// which must outlive them. The layout wraps the text up to three times before it settles whether
// there is a scroll bar, then places the rectangles from the outcome. The first visible line stays
// with the caller, who passes it in for each scroll step and thumb position.
std::uint32_t error_box_decode(std::string_view text, std::size_t pos, std::size_t& length) {
    // Set before anything can fail, so a malformed sequence still moves the caller on by one byte
    // and its loop ends. The caller must pass a pos inside the text.
    length = 1;
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        return lead;
    }
    std::size_t follow = 0;
    std::uint32_t code = 0;
    std::uint32_t least = 0; // smallest code point that needs this many bytes (rejects overlong forms)
    // 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 upwards would exceed 0x10FFFF, so
    // they count as malformed, like a stray continuation byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        follow = 1, code = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        follow = 2, code = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        follow = 3, code = lead & 0x07u, least = 0x10000;
    } else {
        return 0xFFFD;
    }
    // The last byte needed is at pos + follow. A three-byte lead at position 4 of a 6-byte text
    // needs index 6 and is refused before the loop reads past the end.
    if (pos + follow >= text.size()) {
        return 0xFFFD;
    }
    for (std::size_t i = 1; i <= follow; ++i) {
        const auto byte = static_cast<unsigned char>(text[pos + i]);
        if ((byte & 0xC0u) != 0x80u) {
            return 0xFFFD;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        code = (code << 6) | (byte & 0x3Fu);
    }
    // The lead byte alone does not rule out every bad form: E0 80 80 gives 0, below its least of
    // 0x800, and surrogates also have the shape of three-byte sequences.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0xFFFD;
    }
    length = follow + 1;
    return code;
}

// Counts code points, not drawn widths: a tab, a combining mark and a wide character are one cell
// each.
std::size_t error_box_columns(std::string_view text) {
    std::size_t cells = 0;
    for (std::size_t pos = 0, length = 0; pos < text.size(); pos += length) {
        error_box_decode(text, pos, length);
        ++cells;
    }
    return cells;
}

static bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

static std::string_view trim_right(std::string_view line) {
    while (!line.empty() && is_blank(line.back())) {
        line.remove_suffix(1);
    }
    return line;
}

// One paragraph (text without '\n') into lines of at most `columns` cells, greedily.
static void wrap_paragraph(std::string_view paragraph, std::size_t columns, std::vector<std::string_view>& lines) {
    // The loop below would add nothing here, and blank lines in the message would vanish.
    if (paragraph.empty()) {
        lines.push_back(paragraph);
        return;
    }
    std::size_t pos = 0;
    bool first = true;
    while (pos < paragraph.size()) {
        // Blanks that open the paragraph are kept as its indentation.
        if (!first) { // a continuation line starts at the next word
            while (pos < paragraph.size() && is_blank(paragraph[pos])) {
                ++pos;
            }
            if (pos == paragraph.size()) {
                break;
            }
        }
        first = false;

        std::size_t end = pos;
        std::size_t cells = 0;
        std::size_t last_break = std::string_view::npos; // a blank that follows some text of this line
        bool has_text = false;
        // With columns at least 1, each pass takes at least one code point, so the outer loop
        // always advances.
        while (end < paragraph.size() && cells < columns) {
            if (is_blank(paragraph[end])) {
                // Breaking inside the indentation would produce an empty line ahead of the first
                // word.
                if (has_text) {
                    last_break = end;
                }
            } else {
                has_text = true;
            }
            std::size_t length = 0;
            error_box_decode(paragraph, end, length);
            end += length;
            ++cells;
        }
        // With 5 columns, "aa bbb cc" stops inside "bbb" and goes back to the blank at 2, giving
        // "aa", then "bbb", then "cc".
        if (end < paragraph.size() && !is_blank(paragraph[end]) && last_break != std::string_view::npos) {
            end = last_break; // the next word does not fit: break before it
        } // else the rest fits, the line ends at a blank, or a word longer than the line is split here
        lines.push_back(trim_right(paragraph.substr(pos, end - pos)));
        pos = end;
    }
}

std::vector<std::string_view> error_box_wrap(std::string_view text, std::uint32_t width_px, std::uint32_t glyph_width) {
    const std::size_t columns = std::max<std::size_t>(1, width_px / std::max<std::uint32_t>(1, glyph_width));
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // A newline ends a line rather than starting one: "a\n" gives one line, "a\n\n" two, and an
    // empty text none.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        wrap_paragraph(text.substr(start, end - start), columns, lines);
        start = end + 1;
    }
    return lines;
}

namespace {

constexpr int BOX_MARGIN = 12; // between the box's edge and its contents
constexpr int ICON_SIZE = 32;
constexpr int ICON_GAP = 12; // between the icon and the text
constexpr int BUTTON_WIDTH = 80;
constexpr int BUTTON_HEIGHT = 24;
constexpr int BUTTON_GAP = 12; // between the text and the button
constexpr int READING_COLUMNS = 72;
constexpr int SCREEN_MARGIN = 32; // kept free around the box on each side of the screen
constexpr int BAR_WIDTH = 14;
constexpr int BAR_GAP = 6; // between the text and the scroll bar
constexpr int MIN_WIDTH = 240;
constexpr int MIN_THUMB = 10;

int as_int(std::size_t value) {
    return static_cast<int>(std::min<std::size_t>(value, 0x3FFFFFFF));
}

} // namespace

ErrorBoxLayout error_box_layout(std::string_view text, const ErrorBoxMetrics& metrics) {
    const int glyph = std::max(1, metrics.glyph_width);
    const int line_height = std::max(1, metrics.line_height);
    // An unknown screen size (0) puts no bound on the box.
    const int screen_w = metrics.screen_width > 0 ? metrics.screen_width : 1 << 20;
    const int screen_h = metrics.screen_height > 0 ? metrics.screen_height : 1 << 20;

    const int chrome_w = 2 * BOX_MARGIN + ICON_SIZE + ICON_GAP;
    const int chrome_h = 2 * BOX_MARGIN + BUTTON_GAP + BUTTON_HEIGHT;
    // On a 1920x1080 screen this leaves 1788 by 956 pixels, or 59 rows of 16 pixels. The lower
    // bounds keep one cell and one row on a tiny screen.
    const int avail_w = std::max(glyph, screen_w - 2 * SCREEN_MARGIN - chrome_w);
    const int avail_h = std::max(line_height, screen_h - 2 * SCREEN_MARGIN - chrome_h);
    const int max_rows = std::max(1, avail_h / line_height);

    auto wrap = [&](int width) {
        return error_box_wrap(text, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(glyph));
    };
    int wrap_w = std::min(READING_COLUMNS * glyph, avail_w);
    ErrorBoxLayout layout{};
    layout.lines = wrap(wrap_w);
    // Comfortable reading width gives way to the full available width only when that may spare the
    // user scrolling.
    if (as_int(layout.lines.size()) > max_rows && wrap_w < avail_w) {
        wrap_w = avail_w;
        layout.lines = wrap(wrap_w);
    }
    layout.scrolls = as_int(layout.lines.size()) > max_rows;
    if (layout.scrolls) {
        // The bar and its gap take 20 pixels from the text, so the lines must be wrapped again to
        // stay clear of it.
        wrap_w = std::max(glyph, avail_w - BAR_GAP - BAR_WIDTH);
        layout.lines = wrap(wrap_w);
    }
    layout.visible_lines = layout.scrolls ? max_rows : as_int(layout.lines.size());

    // The box fits the widest actual line, not the wrap width, so a short message gets a small
    // box.
    std::size_t widest = 0;
    for (std::string_view line : layout.lines) {
        widest = std::max(widest, error_box_columns(line));
    }
    const int text_w = as_int(widest) * glyph;
    const int text_h = layout.visible_lines * line_height;
    const int content_w = text_w + (layout.scrolls ? BAR_GAP + BAR_WIDTH : 0);
    const int content_h = std::max(ICON_SIZE, text_h);

    layout.width = std::max({MIN_WIDTH, chrome_w + content_w, BUTTON_WIDTH + 2 * BOX_MARGIN});
    layout.height = chrome_h + content_h;
    layout.icon = {BOX_MARGIN, BOX_MARGIN, ICON_SIZE, ICON_SIZE};
    // A text shorter than the icon is centred beside it.
    layout.text = {BOX_MARGIN + ICON_SIZE + ICON_GAP, BOX_MARGIN + std::max(0, (ICON_SIZE - text_h) / 2), text_w,
                   text_h};
    layout.scroll_bar = layout.scrolls
                            ? ErrorBoxRect{layout.text.x + text_w + BAR_GAP, layout.text.y, BAR_WIDTH, text_h}
                            : ErrorBoxRect{layout.text.x + text_w, layout.text.y, 0, 0};
    layout.button = {(layout.width - BUTTON_WIDTH) / 2, layout.height - BOX_MARGIN - BUTTON_HEIGHT, BUTTON_WIDTH,
                     BUTTON_HEIGHT};
    return layout;
}

int error_box_scroll(const ErrorBoxLayout& layout, int top, int delta) {
    // The last top still fills the view: 100 lines with 59 visible stop at 41. It is 0 when
    // everything fits.
    const long long last_top = std::max(0LL, static_cast<long long>(layout.lines.size()) - layout.visible_lines);
    return static_cast<int>(std::clamp(static_cast<long long>(top) + delta, 0LL, last_top));
}

ErrorBoxRect error_box_thumb(const ErrorBoxLayout& layout, int top) {
    const ErrorBoxRect& track = layout.scroll_bar;
    // An empty text has no lines, and the division below needs a total above zero.
    const long long total = std::max<long long>(1, static_cast<long long>(layout.lines.size()));
    const long long shown = std::min<long long>(total, layout.visible_lines);
    // A 600-pixel track showing 30 of 100 lines gets a 180-pixel thumb. The track's height wins
    // over the minimum, so the clamp below never has a negative upper bound.
    const int thumb_h = std::min(track.h, std::max(MIN_THUMB, static_cast<int>(track.h * shown / total)));
    const long long hidden = total - shown;
    // Scales top from 0..hidden to the thumb's free travel: in that example, top 35 of 70 hidden
    // lines gives 420 * 35 / 70 = 210.
    const int y = hidden > 0 ? static_cast<int>((track.h - thumb_h) * static_cast<long long>(top) / hidden) : 0;
    return {track.x, track.y + std::clamp(y, 0, track.h - thumb_h), track.w, thumb_h};
}

bool ErrorBoxInput::key_release(ErrorBoxKey key) {
    if (key != pressed_key) {
        return false;
    }
    // Forgetting the key means a second release without a new press cannot dismiss the box.
    pressed_key = BOX_KEY_OTHER;
    return key == BOX_KEY_RETURN || key == BOX_KEY_KP_ENTER || key == BOX_KEY_ESCAPE;
}

bool ErrorBoxInput::button_release(bool on_button) {
    const bool dismiss = pressed_on_button && on_button;
    // Cleared wherever the release lands, so dragging off the button cancels the click for good.
    pressed_on_button = false;
    return dismiss;
}

int error_box_key_scroll(const ErrorBoxLayout& layout, ErrorBoxKey key) {
    if (!layout.scrolls) {
        return 0;
    }
    // One line of the old page stays in view as an anchor, except when only one row is visible.
    const int page = std::max(1, layout.visible_lines - 1);
    const int all = as_int(layout.lines.size());
    switch (key) {
    case BOX_KEY_UP:
        return -1;
    case BOX_KEY_DOWN:
        return 1;
    case BOX_KEY_PAGE_UP:
        return -page;
    case BOX_KEY_PAGE_DOWN:
        return page;
    // Home and End overshoot on purpose; error_box_scroll clamps the step to the first or last
    // position.
    case BOX_KEY_HOME:
        return -all;
    case BOX_KEY_END:
        return all;
    default:
        return 0;
    }
}
