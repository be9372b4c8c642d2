// Fuzz target: bytes decoded into SDL events (keys with modifiers and characters, joystick axes,
// hats and buttons, quit, resizes of bounded size, and event types the pump must drop), pushed into
// SDL's real queue and pumped with input_poll against the setup wizard's pages and a fixture form that
// holds every kind of item, lists (with text rows, binding rows, an empty one) and binding rows of
// known, unknown and miscased actions. Needs a real window: run under scripts/with-xvfb.sh.
//
// Each input starts from the state of a fresh start: default bindings, no action held, no capture,
// a cleared profile, every page as written (text buffers freed, numbers and colours restored), and a
// form chosen by the first byte. Frames are run as the main loop runs them: poll, (draw), then
// actions_prev takes actions_down. A quit is no error: the state is reset and the input goes on. A
// fatal error (a video mode that cannot be set) is recorded and reset the same way.
//
// After every poll: focus_index names an entry of the focus sequence (or is 0 with none); every text
// buffer is terminated and within its max_length; a focused list row lies inside its list's window;
// capture_slot is null or a slot of the table; actions_down uses only bits of named slots; key
// translation is on exactly while a text field has the focus. After every draw the GL colour is white.
//
// Byte layout: byte 0 chooses the start; then records of an opcode byte and its operands (see
// next_event). Never produced: SDL_SYSWMEVENT, which the SDL 1.2 layer dereferences without checking
// (a pushed one with a null message crashes inside SDL).
#include "app/video.h"
#include "draw/font.h"
#include "fatal_capture.h"
#include "forms/form.h"
#include "forms/form_draw.h"
#include "input/bindings.h"
#include "input/capture.h"
#include "input/poll.h"
#include "wizard/wizard.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_events: %s\n", what);
    std::abort();
}

// ---- The fixture form ----

int number_changes = 0;
void count_change(FormItem*) {
    ++number_changes;
}
void close_form(FormItem*) {
    form_open(nullptr);
}
extern FormItem other_form[];
void open_other(FormItem*) {
    form_open(other_form);
}

FormItem list_rows[] = {
    {.kind = ITEM_TEXT, .label = "Controls"},
    {.kind = ITEM_BINDING, .label = "Up", .data = {.action = "up"}},
    {.kind = ITEM_TEXT, .label = "more"},
    {.kind = ITEM_BINDING, .label = "Jump", .data = {.action = "jump"}},
    {.kind = ITEM_NUMBER,
     .label = "not here",
     .data = {.number = {.current = 1, .minimum = 0}},
     .extra = {.maximum = 2}},
    {.kind = ITEM_LINK, .label = "Other", .data = {.target = other_form}},
    {.kind = ITEM_BUTTON, .label = "Close", .callback = close_form},
    {.kind = ITEM_TEXT_FIELD, .label = "not here either", .data = {.default_text = "x"}, .max_length = 4},
    {.kind = ITEM_BINDING, .label = "Unknown", .data = {.action = "nope"}},
    {.kind = ITEM_BINDING, .label = "Miscased", .data = {.action = "Jump"}},
    {.kind = ITEM_BINDING, .label = nullptr, .data = {.action = "shoot_right"}},
    {.kind = ITEM_BINDING, .label = "Pause", .data = {.action = "pause"}},
    {.kind = ITEM_END},
};
FormItem empty_rows[] = {{.kind = ITEM_END}};
FormItem short_rows[] = {
    {.kind = ITEM_TEXT, .label = "t1"},
    {.kind = ITEM_TEXT, .label = "t2"},
    {.kind = ITEM_LINK, .label = "nowhere", .data = {.target = nullptr}},
    {.kind = ITEM_BUTTON, .label = nullptr, .callback = nullptr},
    {.kind = ITEM_END},
};

FormItem fixture_form[] = {
    {.kind = ITEM_TITLE, .label = "Fixture"},
    {.kind = ITEM_CAPTION, .label = "every kind of item"},
    {.kind = ITEM_TEXT, .label = "a line"},
    {.kind = ITEM_SPACER, .data = {.height = 0}},
    {.kind = ITEM_SPACER, .data = {.height = 20}},
    {.kind = ITEM_NONE},
    {.kind = ITEM_LINK, .label = "Wizard", .data = {.target = wizard_intro_page}},
    {.kind = ITEM_LINK, .label = "Nowhere", .data = {.target = nullptr}},
    {.kind = ITEM_BUTTON, .label = "Other", .callback = open_other},
    {.kind = ITEM_BUTTON, .label = "Nothing", .callback = nullptr},
    {.kind = ITEM_LIST, .data = {.items = list_rows}, .extra = {.list = {.rows = 3, .scroll = 0}}},
    {.kind = ITEM_BINDING, .label = "top-level", .data = {.action = "down"}},
    {.kind = ITEM_NUMBER,
     .label = "Big",
     .data = {.number = {.current = 65534, .minimum = 0}},
     .extra = {.maximum = 65535},
     .callback = count_change},
    {.kind = ITEM_NUMBER, .label = nullptr, .data = {.number = {.current = 0, .minimum = 0}}, .extra = {.maximum = 0}},
    {.kind = ITEM_TEXT_FIELD, .label = "Short: ", .data = {.default_text = "ab"}, .max_length = 3},
    {.kind = ITEM_TEXT_FIELD, .label = "Free: ", .data = {.default_text = ""}, .max_length = 0},
    {.kind = ITEM_TEXT_FIELD, .label = nullptr, .data = {.default_text = "255"}, .max_length = 255},
    {.kind = ITEM_COLOR, .label = "Colour", .data = {.color = {.red = 10, .green = 200, .blue = 30}}},
    {.kind = ITEM_LIST, .data = {.items = empty_rows}, .extra = {.list = {.rows = 2, .scroll = 0}}},
    {.kind = ITEM_LIST, .data = {.items = short_rows}, .extra = {.list = {.rows = 1, .scroll = 0}}},
    {.kind = static_cast<FormItemKind>(200), .label = "unknown kind"},
    {.kind = ITEM_END},
};

FormItem other_form[] = {
    {.kind = ITEM_TITLE, .label = "Other"},
    {.kind = ITEM_LINK, .label = "Back", .data = {.target = fixture_form}},
    {.kind = ITEM_BUTTON, .label = "Close", .callback = close_form},
    {.kind = ITEM_END},
};

// ---- Pages and their pristine copies ----

struct Page {
    FormItem* items;
    std::vector<FormItem> pristine;
};
std::vector<Page> pages;

std::size_t page_length(const FormItem* page) {
    std::size_t n = 0;
    while (page[n].kind != ITEM_END) {
        ++n;
    }
    return n + 1;
}

void remember(FormItem* page) {
    pages.push_back({page, std::vector<FormItem>(page, page + page_length(page))});
}

void restore_pages() {
    for (Page& page : pages) {
        for (std::size_t i = 0; i < page.pristine.size(); ++i) {
            if (page.items[i].kind == ITEM_TEXT_FIELD) {
                std::free(page.items[i].extra.buffer);
            }
            page.items[i] = page.pristine[i];
        }
    }
}

// ---- State of a fresh start ----

FormItem* const STARTS[] = {nullptr,          fixture_form,          other_form,           wizard_intro_page,
                            wizard_name_page, wizard_character_page, wizard_birthday_page, wizard_color_page};

void reset(std::uint8_t start) {
    SDL_Event drop;
    while (SDL_PollEvent(&drop) != 0) {
    }
    restore_pages();
    std::memcpy(bindings, BINDINGS_DEFAULT, sizeof bindings);
    actions_down = actions_prev = 0;
    capture_slot = nullptr;
    number_changes = 0;
    if (screen_width != 400 || screen_height != 240) {
        video_set_mode(400, 240, VIDEO_WINDOW);
    }
    SDL_EnableUNICODE(0);
    const std::size_t choice = start % (std::size(STARTS) + 1);
    if (choice == std::size(STARTS)) {
        wizard_start();
    } else {
        profile = CharacterProfile{};
        form_open(STARTS[choice]);
    }
}

// ---- Invariants ----

void check_text_buffers() {
    for (const Page& page : pages) {
        for (const FormItem* item = page.items; item->kind != ITEM_END; ++item) {
            if (item->kind != ITEM_TEXT_FIELD || item->extra.buffer == nullptr) {
                continue;
            }
            if (item->max_length != 0) {
                // Within the buffer of max_length + 1 bytes (the sanitizer checks the reads).
                if (strnlen(item->extra.buffer, item->max_length + 1u) > item->max_length) {
                    fail("a text field holds more than its max_length");
                }
            } else {
                (void)std::strlen(item->extra.buffer); // terminated inside its buffer
            }
        }
    }
}

void check_invariants() {
    // The focus names an entry of the sequence, or is 0 with none.
    FocusWalk walk(active_form);
    while (walk.next()) {
    }
    const std::uint8_t entries = walk.count();
    if (active_form != nullptr && (entries == 0 ? focus_index != 0 : focus_index >= entries)) {
        fail("focus_index is outside the focus sequence");
    }
    if (active_form == nullptr && focus_index != 0) {
        fail("focus_index is not 0 with no form open");
    }
    // A focused list row lies inside its window.
    const FocusEntry entry = form_focus_entry(focus_index);
    if (entry.item != nullptr && entry.list != nullptr) {
        const auto& list = entry.list->extra.list;
        if (entry.row < list.scroll || entry.row >= std::uint32_t{list.scroll} + list.rows) {
            fail("the focused list row is outside its list's window");
        }
    }
    // Key translation follows the focus.
    if (entry.item != nullptr && (SDL_EnableUNICODE(-1) == 1) != (entry.item->kind == ITEM_TEXT_FIELD)) {
        fail("key translation does not follow the focused item");
    }
    check_text_buffers();
    // The capture slot is a slot of the table.
    if (capture_slot != nullptr && (capture_slot < bindings || capture_slot >= bindings + BINDING_SLOTS)) {
        fail("capture_slot points outside the bindings table");
    }
    // Only bits of named slots are held.
    int named = 0;
    while (named < BINDING_SLOTS && bindings[named].name != nullptr) {
        ++named;
    }
    const std::uint32_t allowed = named == 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << named) - 1u;
    if ((actions_down & ~allowed) != 0) {
        fail("actions_down holds a bit of an unnamed slot");
    }
}

// ---- Decoding ----

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool more() const { return at < size; }
    std::uint8_t u8() { return at < size ? data[at++] : 0; }
    std::uint16_t u16() {
        const std::uint16_t low = u8();
        return static_cast<std::uint16_t>(low | u8() << 8);
    }
};

int pushed_since_poll = 0;
int resizes = 0;
unsigned long inputs = 0, polls = 0, quits = 0, fatal = 0;

void push(SDL_Event event) {
    if (SDL_PushEvent(&event) != 0) {
        fail("SDL_PushEvent refused an event");
    }
    ++pushed_since_poll;
}

// Event types the pump must drop; SDL_SYSWMEVENT (13) is never pushed (see the top of the file).
constexpr std::uint8_t DROPPED_TYPES[] = {SDL_ACTIVEEVENT,   SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP,
                                          SDL_JOYBALLMOTION, SDL_VIDEOEXPOSE, SDL_USEREVENT,       SDL_USEREVENT + 7};

// Decodes one record into events; false when the record asks for a frame instead.
bool next_event(Reader& in, bool& draw) {
    const std::uint8_t op = in.u8();
    SDL_Event e{};
    switch ((op & 0x7F) % 10) {
    case 0:
    case 1: { // key press (and release unless op is odd): symbol, modifiers, character
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = static_cast<SDLKey>(in.u16() % 400);
        e.key.keysym.mod = static_cast<SDLMod>(in.u16());
        e.key.keysym.unicode = in.u16();
        push(e);
        if (op % 2 == 0) {
            e.type = SDL_KEYUP;
            e.key.state = SDL_RELEASED;
            push(e);
        }
        return true;
    }
    case 2: { // a key symbol from the ones forms react to, without modifiers
        constexpr std::uint16_t keys[] = {8, 13, 27, 99, 122, 120, 273, 274, 275, 276, 285, 97, 65, 49, 32, 127};
        const std::uint8_t pick = in.u8();
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = static_cast<SDLKey>(keys[pick % std::size(keys)]);
        e.key.keysym.unicode = static_cast<Uint16>(pick & 0x80 ? keys[pick % std::size(keys)] & 0x7F : 0);
        push(e);
        e.type = SDL_KEYUP;
        push(e);
        return true;
    }
    case 3: // joystick axis
        e.type = SDL_JOYAXISMOTION;
        e.jaxis.which = in.u8() % 3;
        e.jaxis.axis = in.u8() % 8;
        e.jaxis.value = static_cast<Sint16>(in.u16());
        push(e);
        return true;
    case 4: // joystick hat, any value of the byte
        e.type = SDL_JOYHATMOTION;
        e.jhat.which = in.u8() % 3;
        e.jhat.hat = in.u8() % 3;
        e.jhat.value = in.u8();
        push(e);
        return true;
    case 5: { // joystick button press or release
        const std::uint8_t which = in.u8();
        e.type = (which & 0x80) ? SDL_JOYBUTTONUP : SDL_JOYBUTTONDOWN;
        e.jbutton.which = which % 3;
        e.jbutton.button = in.u8() % 12;
        e.jbutton.state = e.type == SDL_JOYBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        push(e);
        return true;
    }
    case 6: { // window resize to a bounded size; one per input, as each rebuilds the window (and the next
              // input's reset sets it back): a mode change costs milliseconds where an event costs less
              // than one
        const std::uint16_t w = in.u16();
        const std::uint16_t h = in.u16();
        if (resizes < 1) {
            ++resizes;
            e.type = SDL_VIDEORESIZE;
            e.resize.w = 1 + w % 1024;
            e.resize.h = 1 + h % 768;
            push(e);
        }
        return true;
    }
    case 7: // an event the pump drops
        e.type = DROPPED_TYPES[in.u8() % std::size(DROPPED_TYPES)];
        push(e);
        return true;
    case 8: // the window's close button
        if (in.u8() % 4 == 0) {
            e.type = SDL_QUIT;
            push(e);
        }
        return true;
    default: // end of a frame, drawn when the flag bit says so
        draw = (op & 0x80) != 0;
        return false;
    }
}

// One loop pass as the main loop runs it; false when the pump reported quit.
bool frame(bool draw) {
    pushed_since_poll = 0;
    ++polls;
    if (input_poll()) {
        ++quits;
        return false;
    }
    check_invariants();
    if (draw) {
        glLoadIdentity();
        form_draw();
        GLfloat colour[4] = {};
        glGetFloatv(GL_CURRENT_COLOR, colour);
        if (colour[0] != 1.0f || colour[1] != 1.0f || colour[2] != 1.0f) {
            fail("form_draw left the colour other than white");
        }
    }
    actions_prev = actions_down;
    return true;
}

void run(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    const std::uint8_t start = in.u8();
    reset(start);
    resizes = 0;
    while (in.more()) {
        bool draw = false;
        const bool event = next_event(in, draw);
        // The queue holds 128 events; a record pushes at most two.
        if (!event || pushed_since_poll >= 120) {
            if (!frame(draw)) {
                reset(start);
            }
        }
    }
    if (!frame(true)) {
        reset(start);
    }
    // Free the text buffers now rather than at the next input's reset, so that what an input leaves
    // on the heap is SDL's and the GL driver's only.
    form_open(nullptr);
    restore_pages();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) != 0) {
        std::fprintf(stderr, "SDL_Init: %s (run under scripts/with-xvfb.sh)\n", SDL_GetError());
        std::abort();
    }
    for (FormItem* page : {fixture_form, other_form, list_rows, short_rows, wizard_intro_page, wizard_name_page,
                           wizard_character_page, wizard_birthday_page, wizard_color_page}) {
        remember(page);
    }
    font_create();
    std::jmp_buf jump;
    if (setjmp(jump) != 0) {
        std::fprintf(stderr, "fuzz_events: cannot open the window: %s\n", fatal_message.c_str());
        std::abort();
    }
    fatal_jump = &jump;
    video_set_mode(400, 240, VIDEO_WINDOW);
    fatal_jump = nullptr;
    std::atexit([] {
        std::fprintf(stderr, "fuzz_events: %lu inputs, %lu polls, %lu quits, %lu fatal errors\n", inputs, polls, quits,
                     fatal);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ++inputs;
    std::jmp_buf jump;
    if (setjmp(jump) == 0) {
        fatal_jump = &jump;
        run(data, size);
        fatal_jump = nullptr;
    } else {
        // A fatal error (the only one reachable here: a window mode SDL cannot set) must say so.
        if (!fatal_message_is_clear(fatal_message)) {
            fail("an unclear fatal message");
        }
        ++fatal;
        fatal_jump = nullptr;
        screen_width = 0; // makes the next reset set the window up again
    }
    return 0;
}
