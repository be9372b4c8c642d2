// The event pump on the real SDL queue: keys are pushed with SDL_PushEvent, joystick events come
// from virtual pads attached before SDL starts, and input_poll takes both from SDL in one window
// of its own (run under scripts/with-xvfb.sh).
//
// Pads: 0 has the named layout (5 axes, 10 buttons, 1 hat); 1 has 6 axes, 11 buttons and 2 hats.
#include "app/video.h"
#include "draw/texture.h"
#include "forms/form.h"
#include "input/bindings.h"
#include "input/pads.h"
#include "input/poll.h"
#include "support/virtual_pads.h"
#include "support/x11_probe.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

// What main hands to vpad::attach for one pad. SetUp reads the same numbers to know which buttons
// and hats it has to release.
struct PadShape {
    int axes, buttons, hats;
};
// The position here is the SDL device index and the index into pads, so the order must match the
// attach loop in main and the pad numbers used in the tests.
constexpr PadShape PAD_SHAPES[] = {
    {.axes = 5, .buttons = 10, .hats = 1},
    {.axes = 6, .buttons = 11, .hats = 2},
};
// Filled by main once SDL has started, and used by the tests to move the controls.
vpad::Joystick2 pads[2];
constexpr const char* WINDOW_TITLE = "poll test";

// Key symbols as SDL numbers them. Printable keys need no constant, since their symbol is the
// character itself, such as 'z'.
constexpr std::uint32_t KEY_BACKSPACE = 8;
constexpr std::uint32_t KEY_RETURN = 13;
constexpr std::uint32_t KEY_ESCAPE = 27;
constexpr std::uint32_t KEY_UP = 273;
constexpr std::uint32_t KEY_DOWN = 274;
constexpr std::uint32_t KEY_F4 = 285;
constexpr std::uint32_t KEY_LALT = 308;

// Slot numbers and bits of the default table.
constexpr std::uint32_t BIT_UP = 1u << 0;
// Bit n of actions_down belongs to slot n of bindings, so BIT_JUMP, 1u << 4, goes with
// bindings[4].
constexpr std::uint32_t BIT_DOWN = 1u << 1;
constexpr std::uint32_t BIT_JUMP = 1u << 4;
constexpr std::uint32_t BIT_SWITCH_LEFT = 1u << 6;
constexpr std::uint32_t BIT_CHAT = 1u << 11;
ActionBinding& up_slot() {
    return bindings[0];
}
// Returns a reference into the live table, so its address can be stored in capture_slot and later
// compared with it.
ActionBinding& jump_slot() {
    return bindings[4];
}

// Activations of the fixture buttons, by label.
std::map<std::string, int> presses;
// Reading a count with presses["A"] creates an entry of value 0, so a test that expects
// presses.empty() has to check that before it reads any count.
void count_press(FormItem* item) {
    ++presses[item->label];
}

// Focus positions 0 to 3, which leaves room to see a focus that moves by two. The ITEM_END entry
// closes the list, as in each form here.
FormItem four_buttons[] = {
    {.kind = ITEM_BUTTON, .label = "A", .callback = count_press},
    {.kind = ITEM_BUTTON, .label = "B", .callback = count_press},
    {.kind = ITEM_BUTTON, .label = "C", .callback = count_press},
    {.kind = ITEM_BUTTON, .label = "D", .callback = count_press},
    {.kind = ITEM_END},
};

// The value starts at 5 between the limits 0 and 10, so a stray increase and a stray decrease
// would both show. SetUp puts it back to 5.
FormItem number_form[] = {
    {.kind = ITEM_NUMBER, .label = "N", .data = {.number = {.current = 5, .minimum = 0}}, .extra = {.maximum = 10}},
    {.kind = ITEM_BUTTON, .label = "B", .callback = count_press},
    {.kind = ITEM_END},
};

// The typed text lives in extra.buffer of the first item, which SetUp frees between cases.
FormItem text_form[] = {
    {.kind = ITEM_TEXT_FIELD, .label = "Name", .data = {.default_text = ""}, .max_length = 14},
    {.kind = ITEM_BUTTON, .label = "OK", .callback = count_press},
    {.kind = ITEM_END},
};

// The rows are not in table order: row 0 edits slot 4 ("jump") and row 1 edits slot 0 ("up"). A
// test can therefore tell a focus index from a slot number.
FormItem binding_form[] = {
    {.kind = ITEM_BINDING, .label = "Jump", .data = {.action = "jump"}},
    {.kind = ITEM_BINDING, .label = "Up", .data = {.action = "up"}},
    {.kind = ITEM_BUTTON, .label = "Done", .callback = count_press},
    {.kind = ITEM_END},
};

// Page A's button opens page B.
extern FormItem page_b[];
// Replaces the open form from within a callback, while input_poll is still working through the
// newly pressed actions. The press is counted under the label of the item that was activated.
void go_to_page_b(FormItem* item) {
    ++presses[item->label];
    form_open(page_b);
}
FormItem page_a[] = {
    {.kind = ITEM_BUTTON, .label = "A go", .callback = go_to_page_b},
    {.kind = ITEM_END},
};
FormItem page_b[] = {
    {.kind = ITEM_BUTTON, .label = "B ok", .callback = count_press},
    {.kind = ITEM_END},
};

// The comparisons with "" need a buffer to exist, so call this only after text_form has been
// opened; SetUp leaves the pointer null.
const char* text() {
    return text_form[0].extra.buffer;
}

// The cast is needed because SDL_PushEvent takes a non-const pointer. A failed ASSERT_EQ returns
// from this function only: the test is marked failed, but the caller goes on.
void push(const SDL_Event& event) {
    ASSERT_EQ(SDL_PushEvent(const_cast<SDL_Event*>(&event)), 0);
}

// Builds the event from zeroed memory, with the state matching the type. mod travels inside the
// event, so a test can claim that Alt is held without pushing a key event for Alt.
void push_key(std::uint8_t type, std::uint32_t sym, std::uint32_t mod = 0, std::uint16_t unicode = 0) {
    SDL_Event event{};
    event.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = static_cast<SDLKey>(sym);
    event.key.keysym.mod = static_cast<SDLMod>(mod);
    event.key.keysym.unicode = unicode;
    push(event);
}
void key_down(std::uint32_t sym, std::uint32_t mod = 0, std::uint16_t unicode = 0) {
    push_key(SDL_KEYDOWN, sym, mod, unicode);
}
// Releases carry neither modifiers nor a character.
void key_up(std::uint32_t sym) {
    push_key(SDL_KEYUP, sym);
}
// A printable key as SDL delivers it with translation on: symbol and character alike.
void type_char(char c) {
    // Suits keys without modifiers. For a capital letter the symbol and the character differ, so
    // tests call key_down('c', KMOD_LSHIFT, 'C') instead.
    key_down(static_cast<std::uint32_t>(c), 0, static_cast<std::uint16_t>(c));
}

// Throws events away without showing them to input_poll, so no binding, form or action bit reacts
// to them.
void drain() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
    }
}

// One pass of the main loop as far as input goes.
bool frame() {
    // The copy has to come after the poll. An action counts as newly pressed when its bit is in
    // actions_down but not in actions_prev, so copying first would hide each new press, and not
    // copying would let a held button act again on every pass.
    const bool quit = input_poll();
    actions_prev = actions_down;
    return quit;
}

// Names are compared as pointers, which works because the expected tables are copies of
// BINDINGS_DEFAULT and share its strings. The small integer members are widened to int so that
// they print as numbers and not as characters.
testing::AssertionResult same_binding(const ActionBinding& a, const ActionBinding& b) {
    if (a.name == b.name && a.source == b.source && a.joystick == b.joystick && a.key == b.key &&
        a.control == b.control) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << (a.name ? a.name : "(null)") << ": source " << int{a.source} << " joystick "
                                       << int{a.joystick} << " key " << a.key << " control " << int{a.control}
                                       << ", expected source " << int{b.source} << " joystick " << int{b.joystick}
                                       << " key " << b.key << " control " << int{b.control};
}

// Stops at the first slot that differs and reports its number. expected must point to
// BINDING_SLOTS entries.
testing::AssertionResult table_is(const ActionBinding* expected) {
    for (int i = 0; i < BINDING_SLOTS; ++i) {
        testing::AssertionResult same = same_binding(bindings[i], expected[i]);
        if (!same) {
            return testing::AssertionFailure() << "slot " << i << ": " << same.message();
        }
    }
    return testing::AssertionSuccess();
}

// The pads, the window and the binding table are shared by the whole process, so SetUp has to undo
// whatever an earlier test may have left. Tests that loop over cases call SetUp and TearDown
// themselves to start each case afresh, which means both must stand being run repeatedly.
class PollTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (std::size_t p = 0; p < 2; ++p) {
            // Axes 0 to 3 exist on both pads, and axis 4 is centred below for pad 0 alone. Axes 4
            // and 5 of pad 1 are not touched here, so a test that moves them has to centre them
            // itself.
            for (int axis = 0; axis < 4; ++axis) {
                vpad::set_axis(pads[p], axis, 0);
            }
            for (int button = 0; button < PAD_SHAPES[p].buttons; ++button) {
                vpad::set_button(pads[p], button, false);
            }
            for (int hat = 0; hat < PAD_SHAPES[p].hats; ++hat) {
                vpad::set_hat(pads[p], hat, vpad::HAT_CENTERED);
            }
        }
        vpad::set_axis(pads[0], 4, 0);
        // The changes above become SDL events only when SDL reads the pads. Pumping and draining
        // here keeps those releases out of the first poll of the test.
        SDL_PumpEvents();
        drain();

        std::copy(std::begin(BINDINGS_DEFAULT), std::end(BINDINGS_DEFAULT), bindings);
        actions_down = 0;
        actions_prev = 0;
        capture_slot = nullptr;
        form_open(nullptr);
        presses.clear();
        number_form[0].data.number.current = 5;
        // The form is closed before its buffer is freed, so no open form refers to freed memory.
        // The pointer must then be cleared, or the next SetUp would free the same block again;
        // freeing a null pointer does nothing.
        std::free(text_form[0].extra.buffer);
        text_form[0].extra.buffer = nullptr;
    }

    // Leaves no form open, no capture pending and no event queued for the next test.
    void TearDown() override {
        form_open(nullptr);
        capture_slot = nullptr;
        drain();
    }

    // Sets a virtual control and lets SDL see it, so that the next change is an event of its own.
    static void axis(int pad, int number, std::int16_t value) {
        ASSERT_TRUE(vpad::set_axis(pads[pad], number, value));
        SDL_PumpEvents();
    }
    // Because of the pump, a press followed by a release gives two queued events even when a
    // single input_poll takes both. Without it SDL might read the pad only after the release and
    // see no change.
    static void button(int pad, int number, bool pressed) {
        ASSERT_TRUE(vpad::set_button(pads[pad], number, pressed));
        SDL_PumpEvents();
    }
    static void hat(int pad, int number, std::uint8_t value) {
        ASSERT_TRUE(vpad::set_hat(pads[pad], number, value));
        SDL_PumpEvents();
    }
};

// ---- keyboard ---------------------------------------------------------------------------------

enum class Mode { FREE, FORM, CAPTURE };
constexpr Mode ALL_MODES[] = {Mode::FREE, Mode::FORM, Mode::CAPTURE};
const char* mode_name(Mode mode) {
    return mode == Mode::FREE ? "free" : mode == Mode::FORM ? "form" : "capture";
}
// FORM and CAPTURE have the text form open, with its text field focused; CAPTURE waits for "jump".
void enter(Mode mode) {
    // FREE changes nothing and relies on SetUp having closed the forms and cleared capture_slot.
    if (mode != Mode::FREE) {
        form_open(text_form);
    }
    if (mode == Mode::CAPTURE) {
        capture_slot = &jump_slot();
    }
}

TEST_F(PollTest, QuitCombinationsQuitInEveryModeAndLeaveLaterEventsQueued) {
    struct Case {
        const char* what;
        std::uint32_t sym;
        std::uint32_t mod;
    };
    // The rows with Shift or Caps Lock show that extra modifiers do not spoil a combination. A
    // symbol of 0 marks the row that pushes SDL_QUIT in place of a key.
    const Case cases[] = {
        {"left Alt+F4", KEY_F4, KMOD_LALT},
        {"right Alt+F4", KEY_F4, KMOD_RALT},
        {"Shift+left Alt+F4", KEY_F4, KMOD_LALT | KMOD_LSHIFT},
        {"left Ctrl+c", 'c', KMOD_LCTRL},
        {"right Ctrl+c", 'c', KMOD_RCTRL},
        {"Caps Lock+right Ctrl+c", 'c', KMOD_RCTRL | KMOD_CAPS},
        {"window closed", 0, 0},
    };
    for (Mode mode : ALL_MODES) {
        for (const Case& c : cases) {
            SetUp();
            SCOPED_TRACE(std::string(mode_name(mode)) + ", " + c.what);
            enter(mode);
            if (c.sym == 0) {
                SDL_Event quit{};
                quit.type = SDL_QUIT;
                push(quit);
            } else {
                // The c key carries the character 'c' even with Ctrl held, so a combination that
                // was wrongly passed on to the text field would leave a visible letter there.
                key_down(c.sym, c.mod, static_cast<std::uint16_t>(c.sym == 'c' ? 'c' : 0));
            }
            type_char('q'); // queued behind the quit

            EXPECT_TRUE(input_poll());

            EXPECT_EQ(actions_down, 0u);
            EXPECT_TRUE(table_is(BINDINGS_DEFAULT)) << "nothing captured";
            // In CAPTURE mode any ordinary key would have been bound to "jump" and ended the
            // capture, so a slot still pending shows that the quit check comes before the capture.
            EXPECT_EQ(capture_slot, mode == Mode::CAPTURE ? &jump_slot() : nullptr);
            if (mode != Mode::FREE) {
                EXPECT_STREQ(text(), "") << "nothing typed";
            }
            SDL_Event behind;
            // Taking the event straight from SDL shows that input_poll returned at the quit and
            // did not empty the queue first.
            ASSERT_EQ(SDL_PollEvent(&behind), 1) << "the event behind the quit is still queued";
            EXPECT_EQ(behind.type, SDL_KEYDOWN);
            EXPECT_EQ(behind.key.keysym.sym, 'q');
            TearDown();
        }
    }
}

// Near misses of the quit combinations: F4 without Alt, and c without Ctrl. Each key is tried in
// all three modes, with SetUp in between so that a bit, a typed letter or a binding from one mode
// cannot affect the next.
TEST_F(PollTest, KeysOutsideTheQuitCombinationsAreOrdinaryKeys) {
    struct Case {
        const char* what;
        std::uint32_t sym;
        std::uint32_t mod;
        std::uint16_t unicode;
        const char* typed; // into a focused text field
    };
    const Case cases[] = {
        {"F4", KEY_F4, 0, 0, ""},
        {"Ctrl+F4", KEY_F4, KMOD_LCTRL, 0, ""},
        {"Shift+F4", KEY_F4, KMOD_LSHIFT, 0, ""},
        {"c", 'c', 0, 'c', "c"},
        {"Alt+c", 'c', KMOD_LALT, 'c', "c"},
        {"Shift+c", 'c', KMOD_RSHIFT, 'C', "C"},
        {"left Alt alone", KEY_LALT, KMOD_LALT, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);

        SetUp();
        key_down(c.sym, c.mod, c.unicode);
        EXPECT_FALSE(frame()) << "free";

        SetUp();
        enter(Mode::FORM);
        key_down(c.sym, c.mod, c.unicode);
        EXPECT_FALSE(frame()) << "form";
        EXPECT_STREQ(text(), c.typed);

        SetUp();
        enter(Mode::CAPTURE);
        key_down(c.sym, c.mod, c.unicode);
        EXPECT_FALSE(frame()) << "capture";
        EXPECT_EQ(capture_slot, nullptr);
        // The symbol alone is stored, without modifiers: Shift+c binds 'c'. Even a lone Alt key
        // can be bound.
        EXPECT_EQ(jump_slot().key, c.sym) << "captured";
        EXPECT_STREQ(text(), "") << "a captured key is not typed";
        TearDown();
    }
}

TEST_F(PollTest, QuitSkipsTheEndOfQueueStep) {
    form_open(four_buttons);
    // button() pumps SDL at once, which puts the press in the queue ahead of the SDL_QUIT pushed
    // below.
    button(0, 0, true); // "jump": its event is queued before the quit
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit);

    EXPECT_TRUE(input_poll());
    // The bit is set as the button event is handled, but newly pressed actions are turned into
    // form commands only after the queue has run empty. The quit returns before that, so button A
    // is not activated.
    EXPECT_EQ(actions_down, BIT_JUMP) << "events before the quit are handled";
    EXPECT_EQ(presses["A"], 0) << "newly pressed jump activates nothing once the pump quits";
}

// Escape is an ordinary key to a capture. The release arrives in a later poll, when no capture is
// pending, and must not be taken for a second capture or a form command.
TEST_F(PollTest, CapturedEscapeBindsAndItsReleaseChangesNothing) {
    for (bool with_form : {false, true}) {
        SCOPED_TRACE(with_form ? "form open" : "no form");
        SetUp();
        if (with_form) {
            form_open(binding_form);
        }
        capture_slot = &jump_slot();
        key_down(KEY_ESCAPE, 0, 27);
        EXPECT_FALSE(frame());
        EXPECT_EQ(capture_slot, nullptr);
        ActionBinding expected[BINDING_SLOTS];
        std::copy(std::begin(BINDINGS_DEFAULT), std::end(BINDINGS_DEFAULT), expected);
        // A slot holds a key and a joystick control side by side. Capturing a key replaces the key
        // only; source, joystick and control keep their defaults.
        expected[4].key = KEY_ESCAPE; // the button half of "jump" stays
        EXPECT_TRUE(table_is(expected));

        key_up(KEY_ESCAPE);
        EXPECT_FALSE(frame());
        EXPECT_TRUE(table_is(expected));
        EXPECT_EQ(capture_slot, nullptr);
        EXPECT_EQ(actions_down, 0u);
        EXPECT_EQ(focus_index, 0);
        TearDown();
    }
}

TEST_F(PollTest, ReturnOnABindingRowCapturesTheNextKeyNotItsOwnRelease) {
    form_open(binding_form);
    // Press and release are queued together, so one poll meets the release while the capture it
    // has just started is pending. If releases were captured, "jump" would be bound to Return
    // here.
    key_down(KEY_RETURN, 0, 13);
    key_up(KEY_RETURN);
    EXPECT_FALSE(frame());
    EXPECT_EQ(capture_slot, &jump_slot()) << "the release of Return leaves the capture pending";

    key_down('k', 0, 'k');
    key_up('k');
    EXPECT_FALSE(frame());
    EXPECT_EQ(capture_slot, nullptr);
    ActionBinding expected[BINDING_SLOTS];
    std::copy(std::begin(BINDINGS_DEFAULT), std::end(BINDINGS_DEFAULT), expected);
    expected[4].key = 'k';
    EXPECT_TRUE(table_is(expected));
    EXPECT_EQ(actions_down, 0u);
}

TEST_F(PollTest, BackspaceUnbindsTheFocusedBindingRowOnly) {
    form_open(binding_form);
    // Moves the focus from "Jump" to "Up", so the slot that is cleared is slot 0 and not the slot
    // of the first row.
    key_down(KEY_DOWN);
    key_down(KEY_BACKSPACE, 0, 8);
    EXPECT_FALSE(frame());
    EXPECT_EQ(focus_index, 1);
    ActionBinding expected[BINDING_SLOTS];
    std::copy(std::begin(BINDINGS_DEFAULT), std::end(BINDINGS_DEFAULT), expected);
    expected[0].key = 0;
    // Unbinding clears the key and the source. The joystick and control numbers keep their
    // defaults, and table_is compares those as well.
    expected[0].source = SOURCE_NONE;
    EXPECT_TRUE(table_is(expected));
    EXPECT_EQ(capture_slot, nullptr);
}

TEST_F(PollTest, TypedCharactersReachAFocusedTextField) {
    form_open(text_form);
    type_char('a');
    type_char('b');
    // Takes back the 'b', so the field goes from "ab" to "a" and the later keys make it "azxC".
    key_down(KEY_BACKSPACE, 0, 8);
    type_char('z'); // the keys of "jump" and "shoot" type like any other key
    type_char('x');
    // The character, not the symbol, is what gets typed: symbol 'c' with character 'C' adds a
    // capital.
    key_down('c', KMOD_LSHIFT, 'C');
    key_up('c');
    EXPECT_FALSE(frame());
    EXPECT_STREQ(text(), "azxC");
    EXPECT_EQ(actions_down, 0u);
    EXPECT_EQ(presses["OK"], 0);
    EXPECT_TRUE(table_is(BINDINGS_DEFAULT)) << "Backspace on a text field unbinds nothing";

    // The arrow leaves the text field for the OK button, where Return activates it instead of
    // starting a chat or typing.
    key_down(KEY_DOWN);
    key_down(KEY_RETURN, 0, 13);
    EXPECT_FALSE(frame());
    EXPECT_EQ(presses["OK"], 1);
}

// Without a form, z, Up and Return set bits 4, 0 and 11, and each release clears its own bit only.
// With a form open the same keys go to the form and leave actions_down alone.
TEST_F(PollTest, KeysSetActionBitsOnlyWhileNoFormIsOpen) {
    key_down('z');
    key_down(KEY_UP);
    key_down(KEY_RETURN, 0, 13);
    EXPECT_FALSE(frame());
    EXPECT_EQ(actions_down, BIT_JUMP | BIT_UP | BIT_CHAT);
    key_up('z');
    key_up(KEY_RETURN);
    EXPECT_FALSE(frame());
    EXPECT_EQ(actions_down, BIT_UP);
    key_up(KEY_UP);
    EXPECT_FALSE(frame());
    EXPECT_EQ(actions_down, 0u);

    form_open(four_buttons);
    key_down(KEY_DOWN);
    key_down('z');
    key_down('x');
    EXPECT_FALSE(frame());
    EXPECT_EQ(actions_down, 0u);
    EXPECT_EQ(focus_index, 1) << "the arrow moved the focus once";
    EXPECT_TRUE(presses.empty()) << "z and x do not activate while a form has the keyboard";
}

// Key releases reach the action bits only while no form is open, so a key let go after a form
// opens leaves its bit behind. The test follows that bit until a joystick control of the same slot
// writes it.
TEST_F(PollTest, AKeyHeldWhenAFormOpensKeepsItsBitUntilAJoystickEventWritesIt) {
    key_down('z');
    EXPECT_FALSE(frame());
    EXPECT_EQ(actions_down, BIT_JUMP);

    form_open(four_buttons);
    key_up('z');
    EXPECT_FALSE(frame());
    EXPECT_EQ(actions_down, BIT_JUMP) << "key releases are ignored while a form is open";
    EXPECT_TRUE(presses.empty());

    // Bit 4 is already set in both actions_down and actions_prev, so this press makes no new edge.
    // Only after the release below has cleared the bit can the next press activate button A.
    button(0, 0, true); // the same slot: the bit stays set, so "jump" is not newly pressed
    EXPECT_FALSE(frame());
    EXPECT_TRUE(presses.empty());
    button(0, 0, false);
    EXPECT_FALSE(frame());
    EXPECT_EQ(actions_down, 0u);
    button(0, 0, true);
    EXPECT_FALSE(frame());
    EXPECT_EQ(presses["A"], 1);
}

TEST_F(PollTest, DroppedEventTypesChangeNothing) {
    // Every payload byte is set, so that an event read as a key or joystick event would act.
    const std::uint8_t dropped[] = {SDL_ACTIVEEVENT,
                                    SDL_MOUSEMOTION,
                                    SDL_MOUSEBUTTONDOWN,
                                    SDL_MOUSEBUTTONUP,
                                    SDL_JOYBALLMOTION,
                                    SDL_SYSWMEVENT,
                                    14,
                                    15,
                                    SDL_VIDEOEXPOSE,
                                    SDL_USEREVENT,
                                    31};
    for (Mode mode : ALL_MODES) {
        SCOPED_TRACE(mode_name(mode));
        SetUp();
        enter(mode);
        // Replaces the text form that enter() opened and focuses the second row. An event misread
        // as Backspace or Return would then change a binding or start a capture, and a misread
        // arrow would move the focus away from 1.
        if (mode != Mode::FREE) {
            form_open(binding_form);
            form_focus_next();
        }
        const std::uint16_t width_before = screen_width;
        // Room for the window-manager message SDL copies from the pointer (its header would bring
        // in Xlib's macros, which clash with gtest's names).
        alignas(16) unsigned char message[1024] = {};
        for (std::uint8_t type : dropped) {
            SDL_Event event;
            // The fill comes first and the type is written over it; the other way round the type
            // would be lost.
            std::memset(&event, 0x01, sizeof event);
            event.type = type;
            if (type == SDL_SYSWMEVENT) {
                event.syswm.msg = reinterpret_cast<SDL_SysWMmsg*>(message);
            }
            push(event);
        }
        // One poll takes all the pushed events, so an unknown type must neither stop the loop nor
        // count as a quit.
        EXPECT_FALSE(frame());
        EXPECT_EQ(actions_down, 0u);
        EXPECT_TRUE(table_is(BINDINGS_DEFAULT));
        EXPECT_EQ(capture_slot, mode == Mode::CAPTURE ? &jump_slot() : nullptr);
        EXPECT_EQ(focus_index, mode == Mode::FREE ? 0 : 1);
        EXPECT_EQ(screen_width, width_before);
        TearDown();
    }
}

TEST_F(PollTest, AKeyWithoutSymbolPressesNoAction) {
    // The actions without a key ("shoot_up" to "shoot_right") have key 0, like keys SDL has no
    // symbol for.
    key_down(0);
    EXPECT_FALSE(frame());
    EXPECT_EQ(actions_down, 0u);
    // Sets bits 13 to 16 by hand. If a release with symbol 0 were matched against the slots whose
    // key is 0, it would clear them.
    actions_down = 0x1E000; // as if held by the right stick
    key_up(0);
    EXPECT_FALSE(frame());
    EXPECT_EQ(actions_down, 0x1E000u);
}

// ---- joysticks --------------------------------------------------------------------------------

TEST_F(PollTest, OnlyPadZeroHasTheNamedLayout) {
    // Bit n of the first byte stands for pad n, so the value 1 means pad 0 has the layout and pad
    // 1 does not.
    EXPECT_EQ(pad_named_layout[0], 1);
}

TEST_F(PollTest, AxisThresholdsForACapture) {
    struct Case {
        std::int16_t value;
        std::uint8_t captured; // SOURCE_NONE: the capture stays pending
    };
    // The limits follow value > 24575 and value < -24576, so they are not mirror images: 24576 is
    // enough on the plus side, while -24576 is still at rest and -24577 is the first value that
    // counts.
    const Case cases[] = {
        {24575, SOURCE_NONE},  {24576, SOURCE_AXIS_PLUS},   {32767, SOURCE_AXIS_PLUS},
        {-24576, SOURCE_NONE}, {-24577, SOURCE_AXIS_MINUS}, {-32768, SOURCE_AXIS_MINUS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        SetUp();
        capture_slot = &jump_slot();
        axis(1, 2, c.value);
        EXPECT_FALSE(frame());
        // Starts from the default slot, so a value inside the limits must leave the slot as it
        // was, and a captured one may change only source, joystick and control.
        ActionBinding expected = BINDINGS_DEFAULT[4];
        if (c.captured == SOURCE_NONE) {
            EXPECT_EQ(capture_slot, &jump_slot());
        } else {
            EXPECT_EQ(capture_slot, nullptr);
            expected.source = c.captured;
            expected.joystick = 1;
            expected.control = 2;
        }
        EXPECT_TRUE(same_binding(jump_slot(), expected)) << "the key stays";
        EXPECT_EQ(actions_down, 0u);
        TearDown();
    }
}

TEST_F(PollTest, AxisThresholdsForActionBits) {
    // Axis 1 of pad 0: "up" below -24576, "down" above 24575.
    struct Case {
        std::int16_t value;
        std::uint32_t bits;
    };
    // The order matters, because the cases run on without SetUp between them. 0 has to clear
    // "down" after 32767, and the last 24575 has to clear "up" after -32768, although it lies just
    // short of the "down" limit.
    const Case cases[] = {
        {24575, 0},  {24576, BIT_DOWN}, {32767, BIT_DOWN}, {0, 0},
        {-24576, 0}, {-24577, BIT_UP},  {-32768, BIT_UP},  {24575, 0},
    };
    for (bool with_form : {false, true}) {
        SCOPED_TRACE(with_form ? "form open" : "no form");
        SetUp();
        // Unlike keys, joystick events write the action bits with a form open as well, so both
        // runs expect the same bits.
        if (with_form) {
            form_open(four_buttons);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.value);
            axis(0, 1, c.value);
            EXPECT_FALSE(frame());
            EXPECT_EQ(actions_down, c.bits);
        }
        // 30000 is far beyond the limit, but the default bindings for "up" and "down" name pad 0,
        // so the pad number has to match as well as the axis.
        axis(1, 1, 30000); // the same axis number on another pad
        EXPECT_FALSE(frame());
        EXPECT_EQ(actions_down, 0u);
        TearDown();
    }
}

TEST_F(PollTest, HatDuringACaptureBindsOneDirection) {
    struct Case {
        std::uint8_t value;
        std::uint8_t captured;
    };
    // Directions are tried in the order up, left, right, down, and the first one present is bound.
    // Left+down therefore gives left, and right+down gives right. 0x0E is right, down and left
    // together (2 + 4 + 8) and gives left; 0x0F adds up (1), which wins.
    const Case cases[] = {
        {SDL_HAT_UP, SOURCE_HAT_UP},
        {SDL_HAT_RIGHTUP, SOURCE_HAT_UP},
        {SDL_HAT_LEFTUP, SOURCE_HAT_UP},
        {SDL_HAT_LEFTDOWN, SOURCE_HAT_LEFT},
        {SDL_HAT_RIGHTDOWN, SOURCE_HAT_RIGHT},
        {SDL_HAT_LEFT, SOURCE_HAT_LEFT},
        {SDL_HAT_RIGHT, SOURCE_HAT_RIGHT},
        {SDL_HAT_DOWN, SOURCE_HAT_DOWN},
        // Values no real hat sends pass through SDL unchanged and follow the same order.
        {SDL_HAT_LEFT | SDL_HAT_RIGHT, SOURCE_HAT_LEFT},
        {0x0E, SOURCE_HAT_LEFT},
        {0x0F, SOURCE_HAT_UP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.value});
        SetUp();
        form_open(number_form); // a capture takes the hat instead of the form
        capture_slot = &jump_slot();
        // Pad 1 and hat 1 differ from the default of "jump", which is button 0 of pad 0, so the
        // check below fails unless joystick and control were both written.
        hat(1, 1, c.value);
        EXPECT_FALSE(frame());
        EXPECT_EQ(capture_slot, nullptr);
        ActionBinding expected = BINDINGS_DEFAULT[4];
        expected.source = c.captured;
        expected.joystick = 1;
        expected.control = 1;
        EXPECT_TRUE(same_binding(jump_slot(), expected));
        EXPECT_EQ(focus_index, 0);
        EXPECT_EQ(number_form[0].data.number.current, 5);
        TearDown();
    }

    SetUp();
    // The hat is pushed up before the capture begins, so that centring it afterwards is a real
    // change and produces an event.
    hat(1, 1, SDL_HAT_UP);
    EXPECT_FALSE(frame());
    capture_slot = &jump_slot();
    hat(1, 1, SDL_HAT_CENTERED);
    EXPECT_FALSE(frame());
    EXPECT_EQ(capture_slot, &jump_slot()) << "a centred hat captures nothing";
    EXPECT_TRUE(same_binding(jump_slot(), BINDINGS_DEFAULT[4]));
}

TEST_F(PollTest, HatUpRightMovesTheFocusUpThenIncreases) {
    form_open(number_form);
    // Starts on the button in row 1. Up first moves to the number, which right then raises from 5
    // to 6. Were right handled first, it would meet the button and the number would stay 5.
    form_focus_next();
    hat(0, 0, SDL_HAT_RIGHTUP);
    EXPECT_FALSE(frame());
    EXPECT_EQ(focus_index, 0);
    EXPECT_EQ(number_form[0].data.number.current, 6) << "the increase ran after the focus move";
    EXPECT_EQ(actions_down, 0u) << "no action is bound to the hat";

    // Down moves from the number to the button before left is handled. In the other order left
    // would have lowered the number to 5.
    hat(0, 0, SDL_HAT_LEFTDOWN);
    EXPECT_FALSE(frame());
    EXPECT_EQ(focus_index, 1) << "down ran before left, which then found no number";
    EXPECT_EQ(number_form[0].data.number.current, 6);
}

TEST_F(PollTest, RollingTheHatRepeatsTheDirectionItKeeps) {
    form_open(four_buttons);
    // Begins at the last button, index 3, to leave room for three moves up.
    for (int i = 0; i < 3; ++i) {
        form_focus_next();
    }
    const struct {
        std::uint8_t value;
        std::uint16_t focus;
    } steps[] = {
        {SDL_HAT_UP, 2},
        {SDL_HAT_RIGHTUP, 1},
        {SDL_HAT_RIGHT, 1},
        {SDL_HAT_UP, 0},
    };
    // Each hat event acts on every direction it contains, not only on those that are new. From
    // index 3, up gives 2, right+up moves up again to 1, right alone changes nothing on a button,
    // and the last up gives 0.
    for (const auto& step : steps) {
        SCOPED_TRACE(int{step.value});
        hat(0, 0, step.value);
        EXPECT_FALSE(frame());
        EXPECT_EQ(focus_index, step.focus);
    }
}

TEST_F(PollTest, AHatBoundToUpMovesTheFocusTwiceInOneFrame) {
    // Binds "up" to the same hat that steers forms directly, so one movement reaches the form by
    // two routes.
    up_slot().source = SOURCE_HAT_UP;
    up_slot().joystick = 0;
    up_slot().control = 0;
    form_open(four_buttons);
    for (int i = 0; i < 3; ++i) {
        form_focus_next();
    }
    hat(0, 0, SDL_HAT_UP);
    EXPECT_FALSE(frame());
    EXPECT_EQ(focus_index, 1) << "once directly, once as newly pressed \"up\"";
    EXPECT_EQ(actions_down, BIT_UP);

    hat(0, 0, SDL_HAT_RIGHT);
    EXPECT_FALSE(frame());
    EXPECT_EQ(actions_down, 0u) << "the bit follows the up direction alone";
    hat(0, 0, SDL_HAT_RIGHTUP);
    EXPECT_FALSE(frame());
    EXPECT_EQ(actions_down, BIT_UP);
    // Both routes ask for a move up again, but the first one already takes the focus from 1 to 0.
    // The second leaves it there, so the focus stops at the top and does not wrap round to the
    // last button.
    EXPECT_EQ(focus_index, 0);

    hat(0, 0, SDL_HAT_CENTERED);
    EXPECT_FALSE(frame());
    EXPECT_EQ(actions_down, 0u);
    EXPECT_EQ(focus_index, 0);
}

// Newly pressed actions are worked out once, after the queue is empty, by comparing actions_down
// with actions_prev. A bit that was set and cleared within the same poll equals its earlier value
// and leaves no trace.
TEST_F(PollTest, AButtonPressedAndReleasedWithinOnePollRunsNoCommand) {
    form_open(four_buttons);
    button(0, 0, true);
    button(0, 0, false);
    EXPECT_FALSE(frame());
    EXPECT_EQ(actions_down, 0u);
    EXPECT_TRUE(presses.empty());

    button(0, 0, true);
    EXPECT_FALSE(frame());
    button(0, 0, false);
    EXPECT_FALSE(frame());
    EXPECT_EQ(presses["A"], 1) << "across two polls the press counts";
}

TEST_F(PollTest, ButtonsZeroAndTwoInOneFrameActivateTwice) {
    form_open(page_a);
    // Both buttons are set through vpad directly, without a pump, and SDL reads them during the
    // one poll below. They belong to slots 4 and 5, and each newly pressed slot activates the
    // focused item.
    ASSERT_TRUE(vpad::set_button(pads[0], 0, true));
    ASSERT_TRUE(vpad::set_button(pads[0], 2, true));
    EXPECT_FALSE(frame());
    EXPECT_EQ(actions_down, BIT_JUMP | (1u << 5));
    EXPECT_EQ(presses["A go"], 1);
    // The form is looked up again for the second activation. Using the form that was open at the
    // start of the step would have pressed "A go" twice.
    EXPECT_EQ(presses["B ok"], 1) << "the second activation reached the page the first opened";
    EXPECT_EQ(active_form, page_b);
}

// A capture takes presses only. Releases still go to the action bits, otherwise a button held when
// the capture began would leave its bit set.
TEST_F(PollTest, AButtonReleasedDuringACaptureClearsItsBit) {
    button(0, 4, true);
    EXPECT_FALSE(frame());
    EXPECT_EQ(actions_down, BIT_SWITCH_LEFT);

    capture_slot = &jump_slot();
    button(0, 4, false);
    EXPECT_FALSE(frame());
    EXPECT_EQ(actions_down, 0u);
    EXPECT_EQ(capture_slot, &jump_slot()) << "a release captures nothing";

    button(0, 4, true);
    EXPECT_FALSE(frame());
    EXPECT_EQ(capture_slot, nullptr);
    EXPECT_EQ(jump_slot().source, SOURCE_BUTTON);
    EXPECT_EQ(jump_slot().control, 4);
    // Button 4 of pad 0 is now bound to both "jump" and "switch left", yet neither bit is set,
    // because the press was used up by the capture.
    EXPECT_EQ(actions_down, 0u) << "a captured press sets no bit";
}

TEST_F(PollTest, HoldingTheStickOrTheDownArrowMovesTheFocusByOne) {
    form_open(four_buttons);
    axis(0, 1, 30000);
    EXPECT_FALSE(frame());
    EXPECT_EQ(focus_index, 1);
    // Both values lie beyond 24575, so the bit for "down" stays set and is already in
    // actions_prev. The extra frame without any event shows that time alone does not repeat the
    // move either.
    axis(0, 1, 32767); // still held: a new event, no new press
    EXPECT_FALSE(frame());
    EXPECT_FALSE(frame());
    EXPECT_EQ(focus_index, 1);
    // Centres the stick to clear the "down" bit, so that the next move of the focus can only come
    // from the arrow key.
    axis(0, 1, 0);
    EXPECT_FALSE(frame());

    key_down(KEY_DOWN);
    EXPECT_FALSE(frame());
    EXPECT_FALSE(frame());
    EXPECT_EQ(focus_index, 2);
    key_up(KEY_DOWN);
    EXPECT_FALSE(frame());
    EXPECT_EQ(focus_index, 2);
}

// ---- window -----------------------------------------------------------------------------------

TEST_F(PollTest, AResizeEventSetsAResizableModeOfTheNewSize) {
    probe::XConn* x = probe::x_open();
    ASSERT_NE(x, nullptr);
    // The hints are read before the resize, so the later check shows a change from a fixed to a
    // resizable window. A fixed window has minimum and maximum equal to its own size.
    const probe::SizeHints before = probe::x_size_hints(x, probe::x_wait_window(x, WINDOW_TITLE, 2000));
    EXPECT_TRUE(before.min_w == 400 && before.max_w == 400 && before.min_h == 240 && before.max_h == 240)
        << "the start-up window is of fixed size";
    probe::x_close(x);

    SDL_Surface* surface = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 4, 32, 0, 0, 0, 0);
    ASSERT_NE(surface, nullptr);
    TextureNode* node = texture_node_new(surface);
    GLuint name = 0;
    // Reserves a texture name, which is never 0, so that the 0 expected after the resize can only
    // come from the mode change. The name needs no image for this.
    glGenTextures(1, &name);
    node->texture = name;
    // A pending capture is added to show that a resize event passes it by.
    capture_slot = &jump_slot();

    SDL_Event resize{};
    resize.type = SDL_VIDEORESIZE;
    resize.resize.w = 640;
    resize.resize.h = 480;
    push(resize);
    EXPECT_FALSE(frame());

    EXPECT_EQ(screen_width, 640);
    EXPECT_EQ(screen_height, 480);
    const SDL_Surface* screen = SDL_GetVideoSurface();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->w, 640);
    EXPECT_EQ(screen->h, 480);
    // The screen surface does not report SDL_RESIZABLE; the window's size hints tell.
    x = probe::x_open();
    ASSERT_NE(x, nullptr);
    // Looks the window up by its title again and does not reuse the earlier id, so the check holds
    // even if the mode change replaced the window.
    const unsigned long window = probe::x_wait_window(x, WINDOW_TITLE, 2000);
    ASSERT_NE(window, 0u);
    const probe::SizeHints hints = probe::x_size_hints(x, window);
    // Only when all four hints equal the new size is the window fixed, so one differing hint is
    // enough to pass.
    EXPECT_FALSE(hints.min_w == 640 && hints.max_w == 640 && hints.min_h == 480 && hints.max_h == 480)
        << "a window of fixed size";
    EXPECT_EQ(probe::x_geometry(x, window).w, 640u);
    probe::x_close(x);
    EXPECT_EQ(node->texture, 0u) << "every texture is dropped with the mode";
    EXPECT_EQ(capture_slot, &jump_slot()) << "no input state changes";
    texture_node_free(node);
    video_set_mode(400, 240, VIDEO_WINDOW); // as the other tests expect the window
}

} // namespace

// The pads must be attached before SDL_Init, which lists the joysticks, and opened after it. The
// window has to exist before the tests run, since one of them makes a GL texture and reads the
// window's size hints.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (const PadShape& shape : PAD_SHAPES) {
        if (vpad::attach(shape.axes, shape.buttons, shape.hats) < 0) {
            std::fprintf(stderr, "virtual pads: %s\n", vpad::failure().c_str());
            return 1;
        }
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    // Opens the joysticks for SDL, turns their events on and fills pad_named_layout. Without it
    // the virtual controls would move but no joystick event would reach input_poll.
    pads_detect();
    for (int i = 0; i < 2; ++i) {
        // Device i was the i-th pad attached, so pads[i] controls the pad described by
        // PAD_SHAPES[i].
        pads[i] = vpad::open(i);
        if (pads[i] == nullptr) {
            std::fprintf(stderr, "virtual pads: %s\n", vpad::failure().c_str());
            return 1;
        }
    }
    // The caption is set before the window is made, so the window carries the title by which the
    // X11 probe finds it.
    SDL_WM_SetCaption(WINDOW_TITLE, nullptr);
    video_set_mode(400, 240, VIDEO_WINDOW);
    const int result = RUN_ALL_TESTS();
    SDL_Quit();
    return result;
}
