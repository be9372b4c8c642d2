// Layout and drawing of the open form, redone from the records every frame.
//
// The layout keeps nothing between frames and allocates nothing: each frame measures the form for
// its widest line, centres the form's columns on the screen with a left margin, and walks the records
// top to bottom. Every label and typed text goes to the font as an argument of "%s", never as a
// format. All coordinates are 16-bit values that wrap modulo 65536.
//
// Columns, relative to the margin: focus marker at +8, labels at +32, a number's value at +112 with
// its arrows at +96 and after the value, a binding row's key at +160 and joystick control at +220.

#include "forms/form_draw.h"

#include "app/video.h"
#include "draw/blink.h"
#include "draw/font.h"
#include "forms/form.h"
#include "input/names.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cassert>

namespace {

template <typename T> constexpr std::uint16_t wrap16(T value) {
    return static_cast<std::uint16_t>(value);
}

constexpr std::uint16_t FIRST_Y = 8;
constexpr std::uint16_t LINE_HEIGHT = 16;  // every scale-2 line and list row
constexpr std::uint16_t TITLE_HEIGHT = 32; // the scale-4 heading
constexpr std::uint16_t SPACER_DEFAULT = 8;
// A list holding a binding row is at least this wide: its key and joystick columns need the room.
constexpr std::uint16_t BINDING_ROW_WIDEST = 120;

// The heart glyph of the built-in font.
constexpr const char* FOCUS_MARKER = "\xA4";

// Width at scale 1 of a literal text; a null text is 0 wide.
std::uint16_t width_of(const char* text) {
    return text == nullptr ? 0 : static_cast<std::uint16_t>(text_width("%s", text));
}

void draw_text(std::uint16_t x, std::uint16_t y, const char* text) {
    if (text != nullptr) {
        text_draw(x, y, 2, "%s", text);
    }
}

void draw_marker(std::uint16_t x, std::uint16_t y) {
    text_draw(x, y, 2, "%s", FOCUS_MARKER);
}

void widen(std::uint16_t& widest, std::uint16_t measure) {
    if (measure > widest) {
        widest = measure;
    }
}

// Everything a drawing pass carries from record to record.
struct Pass {
    std::uint16_t half;   // horizontal centre
    std::uint16_t margin; // x origin of the columns
    std::uint16_t y;      // top of the current record
    std::uint8_t focus;   // focus sequence position of the next focusable entry
    bool focused() const { return focus == focus_index; }
};

void draw_number(Pass& pass, const FormItem& item) {
    const std::uint16_t m = pass.margin;
    const std::uint16_t y = pass.y;
    const unsigned current = item.data.number.current;
    draw_text(wrap16(m + 32u), y, item.label);
    if (pass.focused()) {
        draw_marker(wrap16(m + 8u), y);
    }
    text_draw(wrap16(m + 112u), y, 2, "%u", current);
    if (pass.focused() && blink_on(SDL_GetTicks())) {
        const std::uint16_t value_width = static_cast<std::uint16_t>(text_width("%u", current));
        text_draw(wrap16(m + 96u), y, 2, "<");
        text_draw(wrap16(m + 120u + 2u * value_width), y, 2, ">");
    }
}

void draw_text_field(Pass& pass, const FormItem& item) {
    const std::uint16_t m = pass.margin;
    const std::uint16_t y = pass.y;
    const char* text = item.extra.buffer;
    assert(text != nullptr && "an open form's text fields have their buffers");
    const std::uint16_t label_width = width_of(item.label);
    draw_text(wrap16(m + 32u), y, item.label);
    if (pass.focused()) {
        draw_marker(wrap16(m + 8u), y);
    }
    draw_text(wrap16(m + 32u + 2u * label_width), y, text);
    if (pass.focused() && blink_on(SDL_GetTicks())) {
        text_draw(wrap16(m + 32u + 2u * (label_width + width_of(text))), y, 2, "_");
    }
}

// Five white hearts behind a sixth in the item's colour; the GL colour is white again afterwards.
void draw_color(Pass& pass, const FormItem& item) {
    const std::uint16_t y = pass.y;
    assert(item.label != nullptr && "a colour item has a label");
    draw_text(wrap16(pass.margin + 8u), y, item.label);
    const std::uint32_t x = pass.margin + 2u * width_of(item.label);
    draw_marker(wrap16(x + 14u), wrap16(y - 2u));
    draw_marker(wrap16(x + 18u), wrap16(y - 2u));
    draw_marker(wrap16(x + 14u), wrap16(y + 2u));
    draw_marker(wrap16(x + 16u), wrap16(y + 2u));
    draw_marker(wrap16(x + 18u), wrap16(y + 2u));
    glColor3f(static_cast<float>(item.data.color.red) / 255.0f, static_cast<float>(item.data.color.green) / 255.0f,
              static_cast<float>(item.data.color.blue) / 255.0f);
    draw_marker(wrap16(x + 16u), y);
    glColor3f(1.0f, 1.0f, 1.0f);
}

// Rows are the list's text rows and focusable sub-items, numbered from 1; the window shows rows
// scroll + 1 to scroll + rows. Hidden focusable rows still take their place in the focus sequence,
// and the list always takes rows x 16 pixels, however few rows it has.
void draw_list(Pass& pass, const FormItem& item) {
    const std::uint16_t rows = item.extra.list.rows;
    const std::uint16_t scroll = item.extra.list.scroll;
    std::uint16_t row_y = pass.y;
    std::uint16_t count = 0;
    for (const FormItem* sub = item.data.items; sub->kind != ITEM_END; ++sub) {
        if (!item_is_list_row(sub->kind)) {
            continue;
        }
        const bool focusable = sub->kind != ITEM_TEXT;
        ++count;
        if (scroll < count && count <= static_cast<std::uint32_t>(scroll) + rows) {
            draw_text(wrap16(pass.margin + 32u), row_y, sub->label);
            if (sub->kind == ITEM_BINDING) {
                binding_row_draw(sub->data.action, pass.margin, row_y);
            }
            if (focusable && pass.focused()) {
                draw_marker(wrap16(pass.margin + 8u), row_y);
            }
            row_y = wrap16(row_y + LINE_HEIGHT);
        }
        if (focusable) {
            ++pass.focus;
        }
    }
    pass.y = row_y;
    const std::uint16_t shown = wrap16(static_cast<std::uint32_t>(count) - scroll);
    if (shown <= rows) {
        pass.y = wrap16(pass.y + static_cast<std::uint32_t>(rows - shown) * LINE_HEIGHT);
    }
}

void draw_item(Pass& pass, const FormItem& item) {
    const std::uint16_t m = pass.margin;
    const std::uint16_t y = pass.y;
    switch (item.kind) {
    case ITEM_SPACER:
        pass.y = wrap16(y + (item.data.height == 0 ? SPACER_DEFAULT : item.data.height));
        break;
    case ITEM_TITLE:
        assert(item.label != nullptr && "a title has a label");
        text_draw(wrap16(pass.half - 2u * width_of(item.label)), y, 4, "%s", item.label);
        pass.y = wrap16(y + TITLE_HEIGHT);
        break;
    case ITEM_CAPTION:
        assert(item.label != nullptr && "a caption has a label");
        draw_text(wrap16(pass.half - static_cast<std::uint32_t>(width_of(item.label))), y, item.label);
        pass.y = wrap16(y + LINE_HEIGHT);
        break;
    case ITEM_TEXT:
        assert(item.label != nullptr && "a line of text has a label");
        draw_text(wrap16(m + 8u), y, item.label);
        pass.y = wrap16(y + LINE_HEIGHT);
        break;
    case ITEM_LINK:
    case ITEM_BUTTON:
        draw_text(wrap16(m + 32u), y, item.label);
        if (pass.focused()) {
            draw_marker(wrap16(m + 8u), y);
        }
        pass.y = wrap16(y + LINE_HEIGHT);
        break;
    case ITEM_LIST:
        draw_list(pass, item);
        break;
    case ITEM_NUMBER:
        draw_number(pass, item);
        pass.y = wrap16(y + LINE_HEIGHT);
        break;
    case ITEM_TEXT_FIELD:
        draw_text_field(pass, item);
        pass.y = wrap16(y + LINE_HEIGHT);
        break;
    case ITEM_COLOR:
        draw_color(pass, item);
        pass.y = wrap16(y + LINE_HEIGHT);
        break;
    default:
        // ITEM_NONE, a binding row outside a list and kinds 12 to 254 draw nothing and take no room.
        break;
    }
}

} // namespace

std::uint16_t form_widest() {
    std::uint16_t widest = 0;
    if (active_form == nullptr) {
        return widest;
    }
    for (const FormItem* item = active_form; item->kind != ITEM_END; ++item) {
        switch (item->kind) {
        case ITEM_NONE:
        case ITEM_SPACER:
        case ITEM_TITLE:
        case ITEM_CAPTION:
            break; // centred on their own
        case ITEM_LIST:
            for (const FormItem* sub = item->data.items; sub->kind != ITEM_END; ++sub) {
                if (sub->kind == ITEM_BINDING) {
                    // Kept as the layout has always been: the row sets the measure, it does not widen
                    // it, so a wider line measured before it no longer counts.
                    widest = BINDING_ROW_WIDEST;
                }
                if (item_is_list_row(sub->kind) && sub->label != nullptr) {
                    widen(widest, width_of(sub->label));
                }
            }
            break;
        default:
            if (item->label != nullptr) {
                std::uint32_t measure = width_of(item->label);
                if (item->kind == ITEM_TEXT_FIELD) {
                    // The default text, not what was typed: typing never moves the form.
                    measure += width_of(item->data.default_text);
                }
                widen(widest, wrap16(measure));
            }
            break;
        }
    }
    return widest;
}

std::uint16_t form_margin(std::uint16_t widest, std::uint16_t screen_w) {
    const std::uint32_t half = screen_w / 2u;
    if (widest == 0 || half <= widest + 31u) {
        return 0;
    }
    return wrap16(half - 32u - widest);
}

void form_draw() {
    if (active_form == nullptr) {
        return;
    }
    Pass pass{
        .half = static_cast<std::uint16_t>(screen_width / 2u),
        .margin = form_margin(form_widest(), screen_width),
        .y = FIRST_Y,
        .focus = 0,
    };
    for (const FormItem* item = active_form; item->kind != ITEM_END; ++item) {
        draw_item(pass, *item);
        if (item->kind != ITEM_LIST && item_is_focusable(item->kind)) {
            ++pass.focus;
        }
    }
}
