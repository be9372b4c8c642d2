// The data-driven form engine: item records, focus movement, activation and editing.
#pragma once
#include <SDL.h>
#include <cstdint>

enum FormItemKind : std::uint8_t {
    ITEM_NONE = 0,
    ITEM_SPACER = 1,
    ITEM_TITLE = 2,
    ITEM_CAPTION = 3,
    ITEM_TEXT = 4,
    ITEM_LINK = 5,
    ITEM_BUTTON = 6,
    ITEM_LIST = 7,
    ITEM_BINDING = 8,
    ITEM_NUMBER = 9,
    ITEM_TEXT_FIELD = 10,
    ITEM_COLOR = 11,
    ITEM_END = 255,
};

struct FormItem;
using FormCallback = void (*)(FormItem* item);

// The first slot of a record; its meaning depends on the kind.
union FormData {
    std::uint16_t height;     // ITEM_SPACER: gap in pixels, 0 means 8
    FormItem* target;         // ITEM_LINK: the form to open, or null
    FormItem* items;          // ITEM_LIST: sub-items ended by ITEM_END, never null
    const char* action;       // ITEM_BINDING: action name as in the bindings table
    struct {
        std::uint16_t current;
        std::uint16_t minimum;
    } number;                 // ITEM_NUMBER
    const char* default_text; // ITEM_TEXT_FIELD: never null
    struct {
        std::uint8_t red, green, blue;
    } color;                  // ITEM_COLOR
};

// The second slot of a record.
union FormExtra {
    struct {
        std::uint16_t rows;   // visible rows, at least 1
        std::uint16_t scroll; // index of the first visible row
    } list;                   // ITEM_LIST
    std::uint16_t maximum;    // ITEM_NUMBER
    char* buffer;             // ITEM_TEXT_FIELD: heap text owned by the item; null until opened
};

struct FormItem {
    FormItemKind kind;
    const char* label;
    FormData data;
    FormExtra extra;
    std::uint8_t max_length; // ITEM_TEXT_FIELD: most characters; 0 = no limit
    FormCallback callback;   // button: on activation; number: after each change
};

// Focusability by kind, at the top level (kinds 0 to 11; 12 to 254 count as focusable) and inside
// a list (kinds 5 to 8; every other kind is not focusable there).
extern const bool item_focusable[12];
extern const bool item_focusable_in_list[4];
bool item_is_focusable(std::uint8_t kind);
bool item_is_focusable_in_list(std::uint8_t kind);

// The open form (its first record), or null.
extern FormItem* active_form;
// Position of the focused entry in the open form's focus sequence.
extern std::uint16_t focus_index;

FormItem* form_focused_item();
void form_focus_changed();
void form_open(FormItem* form);
void form_focus_prev();
void form_focus_next();
void form_activate();
void form_value_decrease();
void form_value_increase();
void form_text_input(SDL_keysym key);
