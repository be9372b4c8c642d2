// The five setup pages, the callbacks that carry their answers into the profile, and the profile.
//
// The callbacks find the other records of their page by position, so each page is written once as
// a list of records (a macro) that initialises both the mutable page and a constexpr copy; the
// compile-time checks at the end of the file read the copy and hold the positions to the layout
// the callbacks rely on.
#include "wizard/wizard.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

CharacterProfile profile;

// The records of each page, in member order; fields left out are 0 or null.
// clang-format off
#define WIZARD_INTRO_ITEMS                                                                         \
    {.kind = ITEM_TITLE, .label = "Setup"},                                                        \
    {.kind = ITEM_TEXT, .label = "Before we begin, I need some"},                                  \
    {.kind = ITEM_TEXT, .label = "information from you. Please"},                                  \
    {.kind = ITEM_TEXT, .label = "be patient, this will only take"},                               \
    {.kind = ITEM_TEXT, .label = "a moment."},                                                     \
    {.kind = ITEM_SPACER, .data = {.height = 0}},                                                  \
    {.kind = ITEM_LINK, .label = "Next", .data = {.target = wizard_name_page}},                    \
    {.kind = ITEM_END}

#define WIZARD_NAME_ITEMS                                                                          \
    {.kind = ITEM_TITLE, .label = "Setup"},                                                        \
    {.kind = ITEM_TEXT, .label = "Would you please tell me your name?"},                           \
    {.kind = ITEM_SPACER, .data = {.height = 0}},                                                  \
    {.kind = ITEM_TEXT, .label = "Please be careful, everyone will"},                              \
    {.kind = ITEM_TEXT, .label = "see this over the Internet."},                                   \
    {.kind = ITEM_SPACER, .data = {.height = 0}},                                                  \
    {.kind = ITEM_TEXT_FIELD, .label = "Name: ", .data = {.default_text = "AAA"},                  \
     .extra = {.buffer = nullptr}, .max_length = 14},                                              \
    {.kind = ITEM_SPACER, .data = {.height = 0}},                                                  \
    {.kind = ITEM_BUTTON, .label = "Next", .callback = name_page_done},                            \
    {.kind = ITEM_END}

#define WIZARD_CHARACTER_ITEMS                                                                     \
    {.kind = ITEM_TITLE, .label = "Setup"},                                                        \
    {.kind = ITEM_TEXT, .label = "What kind of character would"},                                  \
    {.kind = ITEM_TEXT, .label = "you prefer to be seen as?"},                                     \
    {.kind = ITEM_SPACER, .data = {.height = 0}},                                                  \
    {.kind = ITEM_CAPTION, .label = "Some mods may extend these options."},                        \
    {.kind = ITEM_SPACER, .data = {.height = 0}},                                                  \
    {.kind = ITEM_BUTTON, .label = "Male", .callback = gender_chosen},                             \
    {.kind = ITEM_BUTTON, .label = "Female", .callback = gender_chosen},                           \
    {.kind = ITEM_BUTTON, .label = "Robot", .callback = gender_chosen},                            \
    {.kind = ITEM_END}

#define WIZARD_BIRTHDAY_ITEMS                                                                      \
    {.kind = ITEM_TITLE, .label = "Setup"},                                                        \
    {.kind = ITEM_TEXT, .label = "Would you like to tell me your birthday?"},                      \
    {.kind = ITEM_TEXT, .label = "It's okay, you don't have to."},                                 \
    {.kind = ITEM_SPACER, .data = {.height = 0}},                                                  \
    {.kind = ITEM_TEXT, .label = "Just leave it blank or put in numbers..."},                      \
    {.kind = ITEM_SPACER, .data = {.height = 0}},                                                  \
    {.kind = ITEM_TEXT_FIELD, .label = "Month: ", .data = {.default_text = ""},                    \
     .extra = {.buffer = nullptr}, .max_length = 2},                                               \
    {.kind = ITEM_TEXT_FIELD, .label = "Day: ", .data = {.default_text = ""},                      \
     .extra = {.buffer = nullptr}, .max_length = 2},                                               \
    {.kind = ITEM_SPACER, .data = {.height = 0}},                                                  \
    {.kind = ITEM_BUTTON, .label = "Next", .callback = birthday_page_done},                        \
    {.kind = ITEM_END}

#define WIZARD_COLOR_ITEMS                                                                         \
    {.kind = ITEM_TITLE, .label = "Setup"},                                                        \
    {.kind = ITEM_CAPTION, .label = "One last thing, please show me your favorite"},               \
    {.kind = ITEM_CAPTION, .label = "color, so I can paint it on your shirt."},                    \
    {.kind = ITEM_SPACER, .data = {.height = 0}},                                                  \
    {.kind = ITEM_COLOR, .label = "Primary Color",                                                 \
     .data = {.color = {.red = 0xFF, .green = 0x44, .blue = 0x22}}},                               \
    {.kind = ITEM_NUMBER, .label = "Red", .data = {.number = {.current = 15, .minimum = 0}},       \
     .extra = {.maximum = 15}, .callback = color_component_changed},                               \
    {.kind = ITEM_NUMBER, .label = "Green", .data = {.number = {.current = 4, .minimum = 0}},      \
     .extra = {.maximum = 15}, .callback = color_component_changed},                               \
    {.kind = ITEM_NUMBER, .label = "Blue", .data = {.number = {.current = 2, .minimum = 0}},       \
     .extra = {.maximum = 15}, .callback = color_component_changed},                               \
    {.kind = ITEM_SPACER, .data = {.height = 0}},                                                  \
    {.kind = ITEM_BUTTON, .label = "Next", .callback = color_page_done},                           \
    {.kind = ITEM_END}

// clang-format on

namespace {

// Read-only copies of the pages for the compile-time checks below.
constexpr FormItem INTRO_SHAPE[] = {WIZARD_INTRO_ITEMS};
constexpr FormItem NAME_SHAPE[] = {WIZARD_NAME_ITEMS};
constexpr FormItem CHARACTER_SHAPE[] = {WIZARD_CHARACTER_ITEMS};
constexpr FormItem BIRTHDAY_SHAPE[] = {WIZARD_BIRTHDAY_ITEMS};
constexpr FormItem COLOR_SHAPE[] = {WIZARD_COLOR_ITEMS};

// Where the callbacks look, relative to the record they are given.
constexpr std::size_t NAME_FIELD_BEFORE_NEXT = 2;
constexpr std::size_t MONTH_FIELD_BEFORE_NEXT = 3;
constexpr std::size_t DAY_FIELD_BEFORE_NEXT = 2;
constexpr std::uint8_t COLOR_STEP = 17; // 0..15 onto 0x00, 0x11, ..., 0xFF

// The colour record that a colour-page record belongs to: the record itself when it is one, else
// the nearest one before it. The page layout (checked below) guarantees that there is one.
FormItem* color_item_of(FormItem* item) {
    while (item->kind != ITEM_COLOR) {
        --item;
    }
    return item;
}

// The current values of the three number records after the colour record, red first.
std::uint16_t component(const FormItem* color, std::size_t which) {
    const FormItem& number = color[1 + which];
    assert(number.kind == ITEM_NUMBER && "a colour record is followed by its three numbers");
    return number.data.number.current;
}

} // namespace

FormItem wizard_intro_page[] = {WIZARD_INTRO_ITEMS};
FormItem wizard_name_page[] = {WIZARD_NAME_ITEMS};
FormItem wizard_character_page[] = {WIZARD_CHARACTER_ITEMS};
FormItem wizard_birthday_page[] = {WIZARD_BIRTHDAY_ITEMS};
FormItem wizard_color_page[] = {WIZARD_COLOR_ITEMS};

void wizard_start() {
    profile = CharacterProfile{};
    form_open(wizard_intro_page);
}

void name_page_done(FormItem* item) {
    FormItem* field = item - NAME_FIELD_BEFORE_NEXT;
    assert(field->kind == ITEM_TEXT_FIELD && field->extra.buffer != nullptr &&
           "the name field is open and two records before its Next");

    // At most the field's length (and never more than the profile holds); the rest stays zero, so
    // a name of the full length has no terminator.
    std::size_t limit = field->max_length;
    if (limit == 0 || limit > sizeof profile.name) {
        limit = sizeof profile.name;
    }
    const std::size_t length = strnlen(field->extra.buffer, limit);
    std::memset(profile.name, 0, sizeof profile.name);
    std::memcpy(profile.name, field->extra.buffer, length);

    form_open(wizard_character_page);

    // A later opening of the name page starts again from the default text.
    std::free(field->extra.buffer);
    field->extra.buffer = nullptr;
}

void gender_chosen(FormItem* item) {
    profile.gender = 0;
    if (item->label != nullptr) {
        if (std::strcmp(item->label, "Female") == 0) {
            profile.gender = 1;
        } else if (std::strcmp(item->label, "Male") == 0) {
            profile.gender = 2;
        }
    }
    form_open(wizard_birthday_page);
}

void birthday_page_done(FormItem* item) {
    const FormItem* month_field = item - MONTH_FIELD_BEFORE_NEXT;
    const FormItem* day_field = item - DAY_FIELD_BEFORE_NEXT;
    assert(month_field->kind == ITEM_TEXT_FIELD && day_field->kind == ITEM_TEXT_FIELD &&
           month_field->extra.buffer != nullptr && day_field->extra.buffer != nullptr &&
           "the month and day fields are open and three and two records before their Next");

    // Signed readings (a typed "-1" reads as -1) combined bitwise and cut to 16 bits.
    const auto month = static_cast<std::uint32_t>(std::atoi(month_field->extra.buffer));
    const auto day = static_cast<std::uint32_t>(std::atoi(day_field->extra.buffer));
    profile.birthday = static_cast<std::uint16_t>(month << 8 | day);

    form_open(wizard_color_page);
}

void color_component_changed(FormItem* item) {
    FormItem* color = color_item_of(item);
    color->data.color.red = static_cast<std::uint8_t>(COLOR_STEP * component(color, 0));
    color->data.color.green = static_cast<std::uint8_t>(COLOR_STEP * component(color, 1));
    color->data.color.blue = static_cast<std::uint8_t>(COLOR_STEP * component(color, 2));
}

void color_page_done(FormItem* item) {
    const FormItem* color = color_item_of(item);
    const auto red = static_cast<std::uint32_t>(component(color, 0) & 0x0Fu);
    const auto green = static_cast<std::uint32_t>(component(color, 1) & 0x0Fu);
    const auto blue = static_cast<std::uint32_t>(component(color, 2) & 0x0Fu);
    profile.color = static_cast<std::uint16_t>(red << 8 | green << 4 | blue);
}

// ---- Compile-time checks of the page layout ----

namespace {

template <std::size_t N> constexpr bool ends_once(const FormItem (&page)[N]) {
    for (std::size_t i = 0; i + 1 < N; ++i) {
        if (page[i].kind == ITEM_END) {
            return false;
        }
    }
    return page[N - 1].kind == ITEM_END;
}

template <std::size_t N> constexpr bool starts_with_setup_title(const FormItem (&page)[N]) {
    return page[0].kind == ITEM_TITLE && std::char_traits<char>::compare(page[0].label, "Setup", 6) == 0;
}

// The record at `at` is a button with the callback `done`, and the record `back` places before it
// is a text field whose default text fits its length.
template <std::size_t N>
constexpr bool field_before(const FormItem (&page)[N], std::size_t at, FormCallback done, std::size_t back) {
    if (at >= N || back > at || page[at].kind != ITEM_BUTTON || page[at].callback != done) {
        return false;
    }
    const FormItem& field = page[at - back];
    return field.kind == ITEM_TEXT_FIELD && field.data.default_text != nullptr && field.extra.buffer == nullptr &&
           (field.max_length == 0 || std::char_traits<char>::length(field.data.default_text) <= field.max_length);
}

// The colour record at `at` is followed by red, green and blue numbers whose changes repaint it,
// with bounds inside 0..15 so that every value maps onto a whole byte and a nibble.
template <std::size_t N> constexpr bool color_then_numbers(const FormItem (&page)[N], std::size_t at) {
    if (at + 3 >= N || page[at].kind != ITEM_COLOR) {
        return false;
    }
    for (std::size_t i = 1; i <= 3; ++i) {
        const FormItem& number = page[at + i];
        if (number.kind != ITEM_NUMBER || number.callback != color_component_changed ||
            number.data.number.minimum > number.data.number.current ||
            number.data.number.current > number.extra.maximum || number.extra.maximum > 15) {
            return false;
        }
    }
    return true;
}

// Every record from `at` on that carries `callback` is found by its callbacks: it lies after the
// colour record at `color_at`, and no other colour record comes between them.
template <std::size_t N>
constexpr bool after_color(const FormItem (&page)[N], std::size_t color_at, FormCallback callback) {
    for (std::size_t i = 0; i < N; ++i) {
        if (page[i].callback == callback) {
            for (std::size_t j = i; j > color_at; --j) {
                if (page[j].kind == ITEM_COLOR) {
                    return false;
                }
            }
            if (i <= color_at) {
                return false;
            }
        }
    }
    return true;
}

// The initial swatch shows the colour its numbers stand for.
template <std::size_t N> constexpr bool swatch_matches(const FormItem (&page)[N], std::size_t at) {
    return page[at].data.color.red == COLOR_STEP * page[at + 1].data.number.current &&
           page[at].data.color.green == COLOR_STEP * page[at + 2].data.number.current &&
           page[at].data.color.blue == COLOR_STEP * page[at + 3].data.number.current;
}

static_assert(ends_once(INTRO_SHAPE) && ends_once(NAME_SHAPE) && ends_once(CHARACTER_SHAPE) &&
              ends_once(BIRTHDAY_SHAPE) && ends_once(COLOR_SHAPE));
static_assert(starts_with_setup_title(INTRO_SHAPE) && starts_with_setup_title(NAME_SHAPE) &&
              starts_with_setup_title(CHARACTER_SHAPE) && starts_with_setup_title(BIRTHDAY_SHAPE) &&
              starts_with_setup_title(COLOR_SHAPE));
static_assert(INTRO_SHAPE[6].kind == ITEM_LINK && INTRO_SHAPE[6].data.target == wizard_name_page,
              "the intro page's Next leads to the name page");
static_assert(field_before(NAME_SHAPE, 8, name_page_done, NAME_FIELD_BEFORE_NEXT) &&
                  NAME_SHAPE[8 - NAME_FIELD_BEFORE_NEXT].max_length == sizeof(CharacterProfile{}.name),
              "the name field sits two records before its Next and is as long as the profile's name");
static_assert(CHARACTER_SHAPE[6].callback == gender_chosen && CHARACTER_SHAPE[7].callback == gender_chosen &&
              CHARACTER_SHAPE[8].callback == gender_chosen);
static_assert(field_before(BIRTHDAY_SHAPE, 9, birthday_page_done, MONTH_FIELD_BEFORE_NEXT) &&
                  field_before(BIRTHDAY_SHAPE, 9, birthday_page_done, DAY_FIELD_BEFORE_NEXT),
              "the month and day fields sit three and two records before their Next");
static_assert(color_then_numbers(COLOR_SHAPE, 4) && swatch_matches(COLOR_SHAPE, 4),
              "the colour page's red, green and blue numbers directly follow its swatch");
static_assert(after_color(COLOR_SHAPE, 4, color_component_changed) && after_color(COLOR_SHAPE, 4, color_page_done),
              "every colour callback finds the swatch by stepping back");
static_assert(std::size(INTRO_SHAPE) == 8 && std::size(NAME_SHAPE) == 10 && std::size(CHARACTER_SHAPE) == 10 &&
              std::size(BIRTHDAY_SHAPE) == 11 && std::size(COLOR_SHAPE) == 11);

} // namespace
