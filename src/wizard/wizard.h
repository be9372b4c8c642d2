// The first-run setup wizard: five form pages filling the character profile.
//
// Pages follow one another: intro -> name -> character -> birthday -> colour, each reached only
// from the one before it; the colour page stays open after its "Next". The callbacks find the other
// records of their page by position, so the records of a page must not be reordered.
#pragma once
#include "forms/form.h"
#include <cstdint>

struct CharacterProfile {
    char name[14];          // zero-filled; a 14-character name has no terminator
    std::uint8_t gender;    // 0 robot (or other), 1 female, 2 male
    std::uint16_t birthday; // month << 8 | day; 0 when left blank
    std::uint16_t color;    // favourite shirt colour, 0x0RGB (each component 0..15)
};

// The wizard's answers; written by the page callbacks, never saved or sent.
extern CharacterProfile profile;

extern FormItem wizard_intro_page[];
extern FormItem wizard_name_page[];
extern FormItem wizard_character_page[];
extern FormItem wizard_birthday_page[];
extern FormItem wizard_color_page[];

// Clears the whole profile and opens the intro page.
void wizard_start();
// The name page's "Next": copies the name field (two records before it) into profile.name, opens
// the character page, then frees the field's buffer so that the page would start again from "AAA".
void name_page_done(FormItem* item);
// A character button: profile.gender from its label ("Female" 1, "Male" 2, anything else 0), then
// the birthday page.
void gender_chosen(FormItem* item);
// The birthday page's "Next": month (three records before it) and day (two before), read as atoi
// does, into profile.birthday; then the colour page. The fields keep their texts.
void birthday_page_done(FormItem* item);
// After a colour number changed: the swatch (the nearest colour record at or before `item`) takes
// 17 times each of the three numbers that follow it.
void color_component_changed(FormItem* item);
// The colour page's "Next": stores the three numbers after the swatch as 0x0RGB; the page stays
// open with the focus where it was.
void color_page_done(FormItem* item);
