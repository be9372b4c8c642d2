// The data-driven form engine: item records, focus movement, activation and editing.
//
// A form is a mutable static array of FormItem records ended by ITEM_END, named by its first
// record; the engine keeps its state in `active_form`, `focus_index` and the records themselves
// (list scroll offsets, text buffers, number values). Every operation but form_open does nothing
// with no form open, and a request that does not fit the focused entry is ignored.
#pragma once
#include <SDL.h>
#include <cstddef>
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
    std::uint16_t height; // ITEM_SPACER: gap in pixels, 0 means 8
    FormItem* target;     // ITEM_LINK: the form to open, or null
    FormItem* items;      // ITEM_LIST: sub-items ended by ITEM_END, never null
    const char* action;   // ITEM_BINDING: action name as in the bindings table; null binds nothing
    struct {
        std::uint16_t current;
        std::uint16_t minimum;
    } number;                 // ITEM_NUMBER
    const char* default_text; // ITEM_TEXT_FIELD: never null
    struct {
        std::uint8_t red, green, blue;
    } color; // ITEM_COLOR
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

// Fields left out of an initializer are 0 or null.
struct FormItem {
    FormItemKind kind = ITEM_NONE;
    const char* label = nullptr;
    FormData data = {};
    FormExtra extra = {};
    std::uint8_t max_length = 0;     // ITEM_TEXT_FIELD: most characters; 0 = no limit
    FormCallback callback = nullptr; // button: on activation; number: after each change
};

// Focusability by kind, at the top level (kinds 0 to 11; 12 to 254 count as focusable) and inside
// a list (kinds 5 to 8; every other kind is not focusable there).
extern const bool item_focusable[12];
extern const bool item_focusable_in_list[4];
bool item_is_focusable(std::uint8_t kind);
bool item_is_focusable_in_list(std::uint8_t kind);
// The rows of a list are its ITEM_TEXT sub-items and its sub-items focusable inside a list,
// numbered from 0 in order; other sub-items are skipped everywhere. A list's `scroll` counts these
// rows, for focus movement and drawing alike.
bool item_is_list_row(std::uint8_t kind);

// The open form (its first record), or null.
extern FormItem* active_form;
// Position of the focused entry in the open form's focus sequence.
extern std::uint16_t focus_index;

// One entry of a focus sequence.
struct FocusEntry {
    FormItem* item = nullptr; // the entry's record: a top-level record or a list's sub-item
    FormItem* list = nullptr; // the list the sub-item belongs to; null for a top-level entry
    std::uint16_t row = 0;    // for a sub-item, its row in the list (text rows counted); else 0
    std::uint8_t index = 0;   // position in the focus sequence
};

// Walks the focus sequence of a form: the top-level records up to ITEM_END that are focusable at
// the top level, where a list stands for its sub-items that are focusable inside a list (and adds
// nothing for itself). Entries are counted in 8 bits: a form holds at most 255 of them.
//
//     FocusWalk walk(form);
//     while (walk.next()) { use(walk.entry()); }
class FocusWalk {
  public:
    explicit FocusWalk(FormItem* form) : top_(form) {}
    // Moves to the next entry; false once the sequence is over (and from then on).
    bool next();
    // The current entry; valid after next() returned true.
    const FocusEntry& entry() const { return entry_; }
    // Entries passed so far: after next() returned false, the length of the sequence.
    std::uint8_t count() const { return count_; }

  private:
    FormItem* top_;           // the top-level record being looked at (the list while inside one)
    FormItem* sub_ = nullptr; // the next sub-item while inside a list, else null
    std::uint16_t row_ = 0;   // rows of the current list passed so far
    std::uint8_t count_ = 0;
    FocusEntry entry_;
};

// The entry at `index` of the open form's focus sequence; its `item` is null when no form is open
// or the sequence is shorter.
FocusEntry form_focus_entry(std::uint16_t index);

// Where text-field buffers come from and how they grow: std::realloc by default (a null buffer asks
// for a new one). Replaceable so that an exhausted heap can be simulated; whatever it returns is
// released with std::free by the buffer's owner. A null result ends the program through
// fatal_error.
extern void* (*form_buffer_realloc)(void* buffer, std::size_t size);

FormItem* form_focused_item();
// Turns SDL's key-to-character translation on while a text field has the focus and off while
// another entry has it; leaves it alone when nothing has the focus.
void form_focus_changed();
// Opens `form` (null closes): focus on entry 0, every top-level list scrolled to its top (or, when
// text rows fill a window ahead of entry 0, just far enough to show it), text fields without a
// buffer given one holding their default text. Kept: typed texts, numbers, colours, and a pending
// capture. A buffer that cannot be allocated ends the program through fatal_error.
void form_open(FormItem* form);
// Move the focus one entry, never wrapping. A list's window moves just far enough to show the
// newly focused row (at the top when moving up, at the bottom when moving down).
void form_focus_prev();
void form_focus_next();
void form_activate();
void form_value_decrease();
void form_value_increase();
void form_text_input(SDL_keysym key);
