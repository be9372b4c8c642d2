// The setup wizard driven the way the game drives it: events in SDL's real queue, one input_poll
// per loop pass, actions_prev copied after each pass. Once by keyboard (key events pushed with the
// character SDL would translate, which it does only while a text field has the focus) and once by a
// virtual gamepad alone (stick, hat and buttons).
#include "forms/form.h"
#include "input/bindings.h"
#include "input/pads.h"
#include "input/poll.h"
#include "support/setup_pages.h"
#include "support/virtual_pads.h"
#include "wizard/wizard.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- The process: one named-layout virtual pad, attached before SDL starts ----

vpad::Joystick2 pad = nullptr;

class SdlEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_GE(vpad::attach(5, 10, 1), 0) << vpad::failure();
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        pads_detect();
        ASSERT_TRUE(pad_is_named(0)) << "the virtual pad should be joystick 0 with the named layout";
        pad = vpad::open(0);
        ASSERT_NE(pad, nullptr) << vpad::failure();
    }
    void TearDown() override { SDL_Quit(); }
};
const auto* const sdl_environment = ::testing::AddGlobalTestEnvironment(new SdlEnvironment);

// ---- The pages as the program starts with them, restored before every test ----

struct Snapshot {
    FormItem* page;
    std::vector<FormItem> pristine;
};

std::vector<Snapshot> take_snapshots() {
    std::vector<Snapshot> out;
    for (FormItem* page :
         {wizard_intro_page, wizard_name_page, wizard_character_page, wizard_birthday_page, wizard_color_page}) {
        Snapshot s{page, {}};
        for (const FormItem* item = page;; ++item) {
            s.pristine.push_back(*item);
            if (item->kind == ITEM_END) {
                break;
            }
        }
        out.push_back(s);
    }
    return out;
}
// Taken at static initialisation, before any test has opened a page.
const std::vector<Snapshot> snapshots = take_snapshots();

void restore_pages() {
    for (const Snapshot& s : snapshots) {
        for (std::size_t i = 0; i < s.pristine.size(); ++i) {
            if (s.page[i].kind == ITEM_TEXT_FIELD) {
                std::free(s.page[i].extra.buffer);
            }
            s.page[i] = s.pristine[i];
        }
    }
}

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}

// ---- One loop pass, and the inputs that feed it ----

class WizardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        restore_pages();
        SDL_Event stale;
        while (SDL_PollEvent(&stale) != 0) {
        }
        actions_down = actions_prev = 0;
        capture_slot = nullptr;
        wizard_start();
    }

    // What the main loop does around the event pump.
    static void pass() {
        ASSERT_FALSE(input_poll()) << "nothing here asks to quit";
        actions_prev = actions_down;
    }

    // A key pressed and released within one pass. SDL fills the character only while translation
    // is on; the form engine turns it on exactly while a text field has the focus.
    static void key(SDLKey sym, std::uint16_t character = 0) {
        const bool translating = SDL_EnableUNICODE(-1) == 1;
        for (Uint8 event_type : {Uint8{SDL_KEYDOWN}, Uint8{SDL_KEYUP}}) {
            SDL_Event event{};
            event.type = event_type;
            event.key.type = event_type;
            event.key.state = event_type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
            event.key.keysym.sym = sym;
            event.key.keysym.mod = KMOD_NONE;
            event.key.keysym.unicode = event_type == SDL_KEYDOWN && translating ? character : 0;
            ASSERT_EQ(SDL_PushEvent(&event), 0);
        }
        pass();
    }
    static void type(const std::string& text) {
        for (char c : text) {
            const auto lower = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            key(static_cast<SDLKey>(lower), static_cast<std::uint16_t>(static_cast<unsigned char>(c)));
        }
    }
    static void down(int times = 1) {
        for (int i = 0; i < times; ++i) {
            key(SDLK_DOWN);
        }
    }
    static void enter() { key(SDLK_RETURN, 13); }

    // Pad controls: every change is followed by a pass, so that each one reaches the program as an
    // event of its own frame.
    static void stick(int axis, std::int16_t value) {
        ASSERT_TRUE(vpad::set_axis(pad, axis, value));
        pass();
    }
    static void stick_flick(int axis, std::int16_t value) {
        stick(axis, value);
        stick(axis, 0);
    }
    static void hat_flick(std::uint8_t direction) {
        ASSERT_TRUE(vpad::set_hat(pad, 0, direction));
        pass();
        ASSERT_TRUE(vpad::set_hat(pad, 0, vpad::HAT_CENTERED));
        pass();
    }
    static void button_click(int button) {
        ASSERT_TRUE(vpad::set_button(pad, button, true));
        pass();
        ASSERT_TRUE(vpad::set_button(pad, button, false));
        pass();
    }

    // The open page's text field record at position `index` of the page.
    static std::string field_text(FormItem* page, std::size_t index) {
        const char* buffer = page[index].extra.buffer;
        return buffer == nullptr ? std::string("<null>") : std::string(buffer);
    }
    static std::string profile_name() { return std::string(profile.name, sizeof profile.name); }
    static std::string padded(const std::string& name) {
        return name + std::string(sizeof profile.name - name.size(), '\0');
    }
    static Rgb swatch() {
        const auto& c = wizard_color_page[4].data.color;
        return Rgb{c.red, c.green, c.blue};
    }
    static std::uint16_t value(std::size_t index) { return wizard_color_page[index].data.number.current; }

    static constexpr std::size_t NAME_FIELD = 6;
    static constexpr std::size_t MONTH_FIELD = 6;
    static constexpr std::size_t DAY_FIELD = 7;
    static constexpr std::size_t RED = 5, GREEN = 6, BLUE = 7;
};

// ---- By keyboard ----

using WizardKeyboard = WizardTest;

TEST_F(WizardKeyboard, StartClearsTheProfileAndOpensTheIntro) {
    std::memset(&profile, 0x5A, sizeof profile);
    wizard_start();
    const CharacterProfile zero{};
    EXPECT_EQ(std::memcmp(&profile, &zero, sizeof profile), 0);
    EXPECT_EQ(active_form, wizard_intro_page);
    EXPECT_EQ(focus_index, 0);
}

TEST_F(WizardKeyboard, WholeWizard) {
    ASSERT_EQ(active_form, wizard_intro_page);
    enter();
    ASSERT_EQ(active_form, wizard_name_page);
    EXPECT_EQ(field_text(wizard_name_page, NAME_FIELD), "AAA");

    // Clear the default, then a 15th character does not fit.
    for (int i = 0; i < 3; ++i) {
        key(SDLK_BACKSPACE, 8);
    }
    EXPECT_EQ(field_text(wizard_name_page, NAME_FIELD), "");
    type("Velmora Player7x");
    EXPECT_EQ(field_text(wizard_name_page, NAME_FIELD), "Velmora Player");
    down();
    enter();
    ASSERT_EQ(active_form, wizard_character_page);
    EXPECT_EQ(profile_name(), "Velmora Player") << "all 14 bytes, no terminator";
    EXPECT_EQ(wizard_name_page[NAME_FIELD].extra.buffer, nullptr) << "the name buffer is given back";

    down();
    enter(); // Female
    ASSERT_EQ(active_form, wizard_birthday_page);
    EXPECT_EQ(profile.gender, 1);

    type("12");
    down();
    type("31");
    down();
    enter();
    ASSERT_EQ(active_form, wizard_color_page);
    EXPECT_EQ(profile.birthday, 0x0C1F);
    EXPECT_EQ(field_text(wizard_birthday_page, MONTH_FIELD), "12") << "birthday texts are kept";
    EXPECT_EQ(field_text(wizard_birthday_page, DAY_FIELD), "31");

    EXPECT_EQ(swatch(), (Rgb{0xFF, 0x44, 0x22}));
    key(SDLK_RIGHT); // red is at its maximum
    EXPECT_EQ(value(RED), 15);
    EXPECT_EQ(swatch(), (Rgb{0xFF, 0x44, 0x22}));
    down();
    key(SDLK_RIGHT);
    EXPECT_EQ(value(GREEN), 5);
    EXPECT_EQ(swatch(), (Rgb{0xFF, 0x55, 0x22})) << "the swatch follows at once";
    key(SDLK_LEFT);
    EXPECT_EQ(swatch(), (Rgb{0xFF, 0x44, 0x22}));
    down();
    key(SDLK_LEFT);
    key(SDLK_LEFT);
    key(SDLK_LEFT); // blue is at its minimum now
    EXPECT_EQ(value(BLUE), 0);
    EXPECT_EQ(swatch(), (Rgb{0xFF, 0x44, 0x00}));
    EXPECT_EQ(profile.color, 0) << "nothing is stored before Next";

    down();
    enter();
    EXPECT_EQ(profile.color, 0x0F40);
    EXPECT_EQ(active_form, wizard_color_page) << "the last page stays open";
    EXPECT_EQ(focus_index, 3);
    const CharacterProfile after_first = profile;
    enter();
    EXPECT_EQ(std::memcmp(&profile, &after_first, sizeof profile), 0);
    EXPECT_EQ(active_form, wizard_color_page);
    EXPECT_EQ(focus_index, 3);
}

TEST_F(WizardKeyboard, NextWithoutTypingStoresTheDefaultName) {
    enter();
    down();
    enter();
    ASSERT_EQ(active_form, wizard_character_page);
    EXPECT_EQ(profile_name(), padded("AAA"));
}

TEST_F(WizardKeyboard, NameIsZeroFilledAndTheFieldStartsOverWhenReopened) {
    std::memset(profile.name, 'Z', sizeof profile.name);
    enter();
    key(SDLK_BACKSPACE, 8);
    type("bc");
    ASSERT_EQ(field_text(wizard_name_page, NAME_FIELD), "AAbc");
    down();
    enter();
    EXPECT_EQ(profile_name(), padded("AAbc"));
    form_open(wizard_name_page);
    EXPECT_EQ(field_text(wizard_name_page, NAME_FIELD), "AAA");
}

TEST_F(WizardKeyboard, GenderFollowsTheLastChoice) {
    struct Case {
        int downs;
        const char* label;
        std::uint8_t gender;
    };
    // Each choice overwrites the one before it.
    const Case cases[] = {{1, "Female", 1}, {2, "Robot", 0}, {0, "Male", 2}, {1, "Female", 1}, {0, "Male", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        form_open(wizard_character_page);
        down(c.downs);
        ASSERT_STREQ(form_focused_item()->label, c.label);
        enter();
        EXPECT_EQ(profile.gender, c.gender);
        EXPECT_EQ(active_form, wizard_birthday_page);
    }
}

TEST_F(WizardKeyboard, BirthdayReadsBothFieldsAsDecimal) {
    struct Case {
        const char* month;
        const char* day;
        std::uint16_t birthday;
    };
    const Case cases[] = {
        {"", "", 0},       {"12", "31", 0x0C1F}, {"ab", "cd", 0},       {"1x", "9", 0x0109},
        {"", "7", 0x0007}, {"3", "", 0x0300},    {"123", "45", 0x0C2D}, // a third digit does not
                                                                        // fit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.month) + "/" + c.day);
        restore_pages();
        form_open(wizard_birthday_page);
        type(c.month);
        down();
        type(c.day);
        down();
        enter();
        EXPECT_EQ(profile.birthday, c.birthday);
        EXPECT_EQ(active_form, wizard_color_page);
    }
}

// ---- By gamepad alone: stick, hat and the A and X buttons ----

using WizardGamepad = WizardTest;

TEST_F(WizardGamepad, WholeWizard) {
    constexpr int A = 0, X = 2, STICK_X = 0, STICK_Y = 1;

    button_click(A);
    ASSERT_EQ(active_form, wizard_name_page);
    EXPECT_EQ(focus_index, 0);

    // Text cannot be typed by pad: Next with the default name.
    stick_flick(STICK_Y, 32767);
    EXPECT_EQ(focus_index, 1);
    button_click(A);
    ASSERT_EQ(active_form, wizard_character_page);
    EXPECT_EQ(profile_name(), padded("AAA"));

    hat_flick(vpad::HAT_DOWN);
    hat_flick(vpad::HAT_DOWN);
    hat_flick(vpad::HAT_UP);
    ASSERT_EQ(focus_index, 1);
    button_click(X); // Female, through "shoot"
    ASSERT_EQ(active_form, wizard_birthday_page);
    EXPECT_EQ(profile.gender, 1);

    hat_flick(vpad::HAT_DOWN);
    stick_flick(STICK_Y, 32767);
    ASSERT_EQ(focus_index, 2);
    button_click(A);
    ASSERT_EQ(active_form, wizard_color_page);
    EXPECT_EQ(profile.birthday, 0) << "both fields left blank";

    stick_flick(STICK_X, 32767); // red is at its maximum
    EXPECT_EQ(swatch(), (Rgb{0xFF, 0x44, 0x22}));
    hat_flick(vpad::HAT_DOWN);
    hat_flick(vpad::HAT_RIGHT);
    EXPECT_EQ(value(GREEN), 5);
    EXPECT_EQ(swatch(), (Rgb{0xFF, 0x55, 0x22}));
    stick_flick(STICK_X, -32768);
    stick_flick(STICK_X, -32768);
    EXPECT_EQ(value(GREEN), 3);
    EXPECT_EQ(swatch(), (Rgb{0xFF, 0x33, 0x22}));
    stick_flick(STICK_Y, 32767);
    stick_flick(STICK_Y, 32767);
    ASSERT_EQ(focus_index, 3);

    button_click(A);
    EXPECT_EQ(profile.color, 0x0F32);
    EXPECT_EQ(active_form, wizard_color_page);
    const CharacterProfile after_first = profile;
    button_click(A);
    EXPECT_EQ(std::memcmp(&profile, &after_first, sizeof profile), 0);
    EXPECT_EQ(active_form, wizard_color_page);
    EXPECT_EQ(focus_index, 3);
}

// Every record of every page as the program starts with it (the snapshots), field by field, against
// the documented records (tests/support/setup_pages.h): texts, spacer heights, field defaults and
// limits, number values and bounds, the swatch colour, links and callbacks. The end-to-end tests
// draw the pictures they expect from those records too, not from the program's pages.
std::string text_or_null(const char* text) {
    return text == nullptr ? std::string("(null)") : '"' + std::string(text) + '"';
}

void expect_records(const Snapshot& actual, const FormItem* expected, const char* name) {
    std::size_t count = 0;
    while (expected[count].kind != ITEM_END) {
        ++count;
    }
    ASSERT_EQ(actual.pristine.size(), count + 1) << name << ": records, the end record included";
    for (std::size_t i = 0; i <= count; ++i) {
        const FormItem& a = actual.pristine[i];
        const FormItem& e = expected[i];
        SCOPED_TRACE(testing::Message() << name << " record " << i + 1);
        EXPECT_EQ(a.kind, e.kind);
        EXPECT_EQ(text_or_null(a.label), text_or_null(e.label));
        EXPECT_EQ(a.max_length, e.max_length);
        EXPECT_EQ(a.callback, e.callback);
        switch (e.kind) {
        case ITEM_SPACER:
            EXPECT_EQ(a.data.height, e.data.height);
            break;
        case ITEM_LINK:
            EXPECT_EQ(a.data.target, e.data.target);
            break;
        case ITEM_NUMBER:
            EXPECT_EQ(a.data.number.current, e.data.number.current);
            EXPECT_EQ(a.data.number.minimum, e.data.number.minimum);
            EXPECT_EQ(a.extra.maximum, e.extra.maximum);
            break;
        case ITEM_TEXT_FIELD:
            EXPECT_EQ(text_or_null(a.data.default_text), text_or_null(e.data.default_text));
            EXPECT_EQ(a.extra.buffer, nullptr) << "a field gets its buffer when its page opens";
            break;
        case ITEM_COLOR:
            EXPECT_EQ(a.data.color.red, e.data.color.red);
            EXPECT_EQ(a.data.color.green, e.data.color.green);
            EXPECT_EQ(a.data.color.blue, e.data.color.blue);
            break;
        default:
            break;
        }
    }
}

TEST(WizardPages, HoldTheDocumentedRecords) {
    ASSERT_EQ(snapshots.size(), 5u);
    const FormItem* expected[] = {setup_pages::INTRO, setup_pages::NAME, setup_pages::CHARACTER, setup_pages::BIRTHDAY,
                                  setup_pages::COLOR};
    const char* names[] = {"intro", "name", "character", "birthday", "colour"};
    for (std::size_t page = 0; page < 5; ++page) {
        expect_records(snapshots[page], expected[page], names[page]);
    }
}

} // namespace
