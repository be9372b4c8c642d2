// Form records, the focus sequence, and the operations on the open form.
//
// Sections: focusability tables; the focus walk; globals; focus; activation and numbers; text.
#include "forms/form.h"

#include "app/fatal.h"
#include "input/bindings.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <iterator>

// ---- Focusability tables ----

constexpr bool item_focusable[12] = {
    false, false, false, false, false, // none, spacer, title, caption, text
    true,  true,  true,  true,         // link, button, list (through its sub-items), binding
    true,  true,                       // number, text field
    false,                             // colour
};
constexpr bool item_focusable_in_list[4] = {
    true,  // link
    true,  // button
    false, // list: lists do not nest
    true,  // binding
};
static_assert(std::size(item_focusable) == ITEM_COLOR + 1, "one flag per kind up to ITEM_COLOR");
static_assert(std::size(item_focusable_in_list) == ITEM_BINDING - ITEM_LINK + 1,
              "one flag per kind from ITEM_LINK to ITEM_BINDING");

bool item_is_focusable(std::uint8_t kind) {
    if (kind < std::size(item_focusable)) {
        return item_focusable[kind];
    }
    // Unknown kinds up to 254 count as focusable (they draw nothing); ITEM_END is no entry.
    return kind != ITEM_END;
}

bool item_is_focusable_in_list(std::uint8_t kind) {
    if (kind < ITEM_LINK || kind > ITEM_BINDING) {
        return false;
    }
    return item_focusable_in_list[kind - ITEM_LINK];
}

bool item_is_list_row(std::uint8_t kind) {
    return kind == ITEM_TEXT || item_is_focusable_in_list(kind);
}

// ---- The focus walk ----

bool FocusWalk::next() {
    for (;;) {
        if (sub_ != nullptr) {
            FormItem* sub = sub_;
            if (sub->kind == ITEM_END) {
                sub_ = nullptr;
                ++top_; // past the list
                continue;
            }
            ++sub_;
            if (!item_is_list_row(sub->kind)) {
                continue;
            }
            const std::uint16_t row = row_++;
            if (!item_is_focusable_in_list(sub->kind)) {
                continue; // a text row: counted as a row, but no entry
            }
            assert(count_ < 255 && "a form holds at most 255 focusable entries");
            entry_ = {.item = sub, .list = top_, .row = row, .index = count_++};
            return true;
        }
        FormItem* item = top_;
        if (item == nullptr || item->kind == ITEM_END) {
            return false;
        }
        if (item->kind == ITEM_LIST) {
            assert(item->data.items != nullptr && "a list always has a sub-item array");
            sub_ = item->data.items;
            row_ = 0;
            continue; // top_ stays on the list so that its entries can name it
        }
        ++top_;
        if (item_is_focusable(item->kind)) {
            assert(count_ < 255 && "a form holds at most 255 focusable entries");
            entry_ = {.item = item, .list = nullptr, .row = 0, .index = count_++};
            return true;
        }
    }
}

namespace {

// The entry at `index` of the open form, or the length of its sequence when there is none.
struct FocusSearch {
    FocusEntry entry;    // item null when not found
    std::uint8_t length; // entries in the sequence; meaningful when not found
};

FocusSearch focus_search(std::uint16_t index) {
    FocusWalk walk(active_form);
    while (walk.next()) {
        if (walk.entry().index == index) {
            return {.entry = walk.entry(), .length = 0};
        }
    }
    return {.entry = {}, .length = walk.count()};
}

std::uint16_t to_u16(std::uint32_t value) {
    return static_cast<std::uint16_t>(value);
}

// Moving down: a list row below the window becomes its bottom row.
void reveal_from_above(const FocusEntry& entry) {
    if (entry.list == nullptr) {
        return;
    }
    auto& list = entry.list->extra.list;
    const std::uint32_t window_end = std::uint32_t{list.scroll} + list.rows;
    if (entry.row >= window_end) {
        list.scroll = to_u16(std::uint32_t{entry.row} + 1u - list.rows);
    }
}

// Moving up: a list row above the window becomes its top row.
void reveal_from_below(const FocusEntry& entry) {
    if (entry.list == nullptr) {
        return;
    }
    auto& list = entry.list->extra.list;
    if (list.scroll > entry.row) {
        list.scroll = entry.row;
    }
}

void* heap_realloc(void* buffer, std::size_t size) {
    return std::realloc(buffer, size);
}

const char* label_of(const FormItem* item) {
    return item->label != nullptr ? item->label : "";
}

} // namespace

// ---- Globals ----

FormItem* active_form = nullptr;
std::uint16_t focus_index = 0;
void* (*form_buffer_realloc)(void* buffer, std::size_t size) = heap_realloc;

FocusEntry form_focus_entry(std::uint16_t index) {
    return focus_search(index).entry;
}

FormItem* form_focused_item() {
    return form_focus_entry(focus_index).item;
}

// ---- Focus ----

void form_focus_changed() {
    const FormItem* item = form_focused_item();
    if (item == nullptr) {
        return;
    }
    SDL_EnableUNICODE(item->kind == ITEM_TEXT_FIELD ? 1 : 0);
}

void form_open(FormItem* form) {
    active_form = form;
    focus_index = 0;
    if (form == nullptr) {
        return;
    }
    for (FormItem* item = form; item->kind != ITEM_END; ++item) {
        if (item->kind == ITEM_LIST) {
            item->extra.list.scroll = 0;
        } else if (item->kind == ITEM_TEXT_FIELD && item->extra.buffer == nullptr) {
            const char* text = item->data.default_text;
            const std::size_t length = std::strlen(text);
            assert((item->max_length == 0 || length <= item->max_length) && "a default text fits its field");
            // A limited field gets room for its whole limit once and never grows; the copy is
            // bounded by that room whatever the default text holds.
            const std::size_t room = item->max_length != 0 ? item->max_length : length;
            const std::size_t copied = length < room ? length : room;
            char* buffer = static_cast<char*>(form_buffer_realloc(nullptr, room + 1));
            if (buffer == nullptr) {
                fatal_error("Out of memory: no %zu bytes for the text field \"%s\".", room + 1, label_of(item));
            }
            std::memcpy(buffer, text, copied);
            buffer[copied] = '\0';
            item->extra.buffer = buffer;
        }
    }
    // Every list now shows its first rows. Entry 0 can still lie below its list's window when text
    // rows fill the window ahead of it; it is brought in as moving down onto it would.
    reveal_from_above(form_focus_entry(0));
    form_focus_changed();
}

void form_focus_prev() {
    if (active_form == nullptr || focus_index == 0) {
        return; // no wrap to the last entry
    }
    focus_index = to_u16(focus_index - 1u);
    reveal_from_below(form_focus_entry(focus_index));
    form_focus_changed();
}

void form_focus_next() {
    if (active_form == nullptr) {
        return;
    }
    const FocusSearch found = focus_search(to_u16(focus_index + 1u));
    if (found.entry.item == nullptr) {
        // Past the last entry: stay on it (no wrap to the first), or on 0 with no entries at all.
        focus_index = found.length != 0 ? to_u16(found.length - 1u) : 0;
        return;
    }
    focus_index = found.entry.index;
    reveal_from_above(found.entry);
    form_focus_changed();
}

// ---- Activation and numbers ----

void form_activate() {
    FormItem* item = form_focused_item();
    if (item == nullptr) {
        return;
    }
    switch (item->kind) {
    case ITEM_BUTTON:
        // The callback may open another form; nothing here touches the old one afterwards.
        if (item->callback != nullptr) {
            item->callback(item);
        }
        break;
    case ITEM_LINK:
        if (item->data.target != nullptr) {
            form_open(item->data.target);
        }
        break;
    case ITEM_BINDING:
        // Starts (or moves) a capture; an unknown action name leaves any pending one as it is.
        if (ActionBinding* slot = binding_find(item->data.action); slot != nullptr) {
            capture_slot = slot;
        }
        break;
    default:
        break;
    }
}

void form_value_decrease() {
    FormItem* item = form_focused_item();
    if (item == nullptr || item->kind != ITEM_NUMBER) {
        return;
    }
    auto& number = item->data.number;
    if (number.current <= number.minimum) {
        return;
    }
    number.current = to_u16(number.current - 1u);
    if (item->callback != nullptr) {
        item->callback(item);
    }
}

void form_value_increase() {
    FormItem* item = form_focused_item();
    if (item == nullptr || item->kind != ITEM_NUMBER) {
        return;
    }
    auto& number = item->data.number;
    if (number.current >= item->extra.maximum) {
        return;
    }
    number.current = to_u16(number.current + 1u);
    if (item->callback != nullptr) {
        item->callback(item);
    }
}

// ---- Text ----

void form_text_input(SDL_keysym key) {
    const std::uint16_t c = key.unicode;
    if (c == 0) {
        return;
    }
    FormItem* item = form_focused_item();
    if (item == nullptr || item->kind != ITEM_TEXT_FIELD) {
        return;
    }
    if (c >= 128) {
        return;
    }
    char* text = item->extra.buffer;
    assert(text != nullptr && "every text field of the open form has a buffer");
    const std::size_t length = std::strlen(text);
    if (c < 32) {
        if (c == 8 && length > 0) {
            text[length - 1] = '\0';
        }
        return; // every other control code is ignored
    }
    // 32 to 127: printable characters, and 127 too.
    if (item->max_length != 0) {
        if (length >= item->max_length) {
            return; // full; the buffer was sized for the limit and never grows
        }
    } else {
        // No limit: grow to exactly one more character and the terminator.
        text = static_cast<char*>(form_buffer_realloc(text, length + 2));
        if (text == nullptr) {
            fatal_error("Out of memory: the text field \"%s\" cannot grow to %zu bytes.", label_of(item), length + 2);
        }
        item->extra.buffer = text;
    }
    text[length] = static_cast<char>(c);
    text[length + 1] = '\0';
}
