// The five setup pages as the wizard's documentation lists them, record by record: kinds, texts,
// spacer heights, field defaults and limits, number values and bounds, the swatch's colour, and the
// callback or link of each record. Written out from that list, not copied from the program's
// pages, so that tests which compare the pages with these records, or draw the pictures the player
// should see from them, catch a wrong value on either side.
#pragma once
#include "forms/form.h"
#include "wizard/wizard.h"

namespace setup_pages {

// clang-format off
inline const FormItem INTRO[] = {
    {.kind = ITEM_TITLE, .label = "Setup"},
    {.kind = ITEM_TEXT, .label = "Before we begin, I need some"},
    {.kind = ITEM_TEXT, .label = "information from you. Please"},
    {.kind = ITEM_TEXT, .label = "be patient, this will only take"},
    {.kind = ITEM_TEXT, .label = "a moment."},
    {.kind = ITEM_SPACER, .data = {.height = 0}},
    {.kind = ITEM_LINK, .label = "Next", .data = {.target = wizard_name_page}},
    {.kind = ITEM_END},
};

inline const FormItem NAME[] = {
    {.kind = ITEM_TITLE, .label = "Setup"},
    {.kind = ITEM_TEXT, .label = "Would you please tell me your name?"},
    {.kind = ITEM_SPACER, .data = {.height = 0}},
    {.kind = ITEM_TEXT, .label = "Please be careful, everyone will"},
    {.kind = ITEM_TEXT, .label = "see this over the Internet."},
    {.kind = ITEM_SPACER, .data = {.height = 0}},
    {.kind = ITEM_TEXT_FIELD, .label = "Name: ", .data = {.default_text = "AAA"}, .max_length = 14},
    {.kind = ITEM_SPACER, .data = {.height = 0}},
    {.kind = ITEM_BUTTON, .label = "Next", .callback = name_page_done},
    {.kind = ITEM_END},
};

inline const FormItem CHARACTER[] = {
    {.kind = ITEM_TITLE, .label = "Setup"},
    {.kind = ITEM_TEXT, .label = "What kind of character would"},
    {.kind = ITEM_TEXT, .label = "you prefer to be seen as?"},
    {.kind = ITEM_SPACER, .data = {.height = 0}},
    {.kind = ITEM_CAPTION, .label = "Some mods may extend these options."},
    {.kind = ITEM_SPACER, .data = {.height = 0}},
    {.kind = ITEM_BUTTON, .label = "Male", .callback = gender_chosen},
    {.kind = ITEM_BUTTON, .label = "Female", .callback = gender_chosen},
    {.kind = ITEM_BUTTON, .label = "Robot", .callback = gender_chosen},
    {.kind = ITEM_END},
};

inline const FormItem BIRTHDAY[] = {
    {.kind = ITEM_TITLE, .label = "Setup"},
    {.kind = ITEM_TEXT, .label = "Would you like to tell me your birthday?"},
    {.kind = ITEM_TEXT, .label = "It's okay, you don't have to."},
    {.kind = ITEM_SPACER, .data = {.height = 0}},
    {.kind = ITEM_TEXT, .label = "Just leave it blank or put in numbers..."},
    {.kind = ITEM_SPACER, .data = {.height = 0}},
    {.kind = ITEM_TEXT_FIELD, .label = "Month: ", .data = {.default_text = ""}, .max_length = 2},
    {.kind = ITEM_TEXT_FIELD, .label = "Day: ", .data = {.default_text = ""}, .max_length = 2},
    {.kind = ITEM_SPACER, .data = {.height = 0}},
    {.kind = ITEM_BUTTON, .label = "Next", .callback = birthday_page_done},
    {.kind = ITEM_END},
};

inline const FormItem COLOR[] = {
    {.kind = ITEM_TITLE, .label = "Setup"},
    {.kind = ITEM_CAPTION, .label = "One last thing, please show me your favorite"},
    {.kind = ITEM_CAPTION, .label = "color, so I can paint it on your shirt."},
    {.kind = ITEM_SPACER, .data = {.height = 0}},
    {.kind = ITEM_COLOR, .label = "Primary Color", .data = {.color = {.red = 0xFF, .green = 0x44, .blue = 0x22}}},
    {.kind = ITEM_NUMBER, .label = "Red", .data = {.number = {.current = 15, .minimum = 0}},
     .extra = {.maximum = 15}, .callback = color_component_changed},
    {.kind = ITEM_NUMBER, .label = "Green", .data = {.number = {.current = 4, .minimum = 0}},
     .extra = {.maximum = 15}, .callback = color_component_changed},
    {.kind = ITEM_NUMBER, .label = "Blue", .data = {.number = {.current = 2, .minimum = 0}},
     .extra = {.maximum = 15}, .callback = color_component_changed},
    {.kind = ITEM_SPACER, .data = {.height = 0}},
    {.kind = ITEM_BUTTON, .label = "Next", .callback = color_page_done},
    {.kind = ITEM_END},
};
// clang-format on

} // namespace setup_pages
