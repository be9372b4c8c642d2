// The first-run setup wizard: five form pages filling the character profile.
#pragma once
#include "forms/form.h"
#include <cstdint>

struct CharacterProfile {
    char name[14];          // zero-filled; a 14-character name has no terminator
    std::uint8_t gender;    // 0 robot (or other), 1 female, 2 male
    std::uint16_t birthday; // month << 8 | day; 0 when left blank
    std::uint16_t color;    // favourite shirt colour, 0x0RGB (each component 0..15)
};

extern CharacterProfile profile;

extern FormItem wizard_intro_page[];
extern FormItem wizard_name_page[];
extern FormItem wizard_character_page[];
extern FormItem wizard_birthday_page[];
extern FormItem wizard_color_page[];

void wizard_start();
void name_page_done(FormItem* item);
void gender_chosen(FormItem* item);
void birthday_page_done(FormItem* item);
void color_component_changed(FormItem* item);
void color_page_done(FormItem* item);
