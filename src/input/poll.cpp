#include "input/poll.h"

#include "app/video.h"
#include "forms/form.h"

#include <cstring>

namespace {

constexpr std::uint32_t KEY_BACKSPACE = 8;
constexpr std::uint32_t KEY_RETURN = 13;
constexpr std::uint32_t KEY_C = 99;
constexpr std::uint32_t KEY_UP = 273;
constexpr std::uint32_t KEY_DOWN = 274;
constexpr std::uint32_t KEY_RIGHT = 275;
constexpr std::uint32_t KEY_LEFT = 276;
constexpr std::uint32_t KEY_F4 = 285;

// The direction bit a hat source stands for; 0 for every other source.
constexpr std::uint8_t hat_direction(std::uint8_t source) {
    switch (source) {
    case SOURCE_HAT_UP:
        return SDL_HAT_UP;
    case SOURCE_HAT_RIGHT:
        return SDL_HAT_RIGHT;
    case SOURCE_HAT_DOWN:
        return SDL_HAT_DOWN;
    case SOURCE_HAT_LEFT:
        return SDL_HAT_LEFT;
    default:
        return 0;
    }
}
static_assert(hat_direction(SOURCE_HAT_UP) == 1 && hat_direction(SOURCE_HAT_RIGHT) == 2 &&
              hat_direction(SOURCE_HAT_DOWN) == 4 && hat_direction(SOURCE_HAT_LEFT) == 8);

// Calls visit(slot, bit) for every slot of the walk: from slot 0 up to the first null name, and
// never past the 32 slots the masks have bits for.
template <typename Visit> void walk_slots(const ActionBinding* table, Visit visit) {
    for (int i = 0; i < BINDING_SLOTS && table[i].name != nullptr; ++i) {
        visit(table[i], std::uint32_t{1} << i);
    }
}

void add_command(EventRoute& route, FormCommand command) {
    route.commands[route.command_count++] = command;
}

void route_capture(EventRoute& route, std::uint8_t source, std::uint8_t joystick, std::uint32_t code) {
    route.capture = true;
    route.capture_source = source;
    route.capture_joystick = joystick;
    route.capture_code = code;
}

void route_key_down(EventRoute& route, const SDL_keysym& key, InputMode mode) {
    if (input_is_quit_key(key)) {
        route.quit = true;
        return;
    }
    const auto sym = static_cast<std::uint32_t>(key.sym);
    if (mode == INPUT_CAPTURE) {
        // Every key but the quit combinations is captured, Escape, Return and lone modifiers too.
        route_capture(route, SOURCE_NONE, 0, sym);
        return;
    }
    if (mode != INPUT_FORM) {
        return;
    }
    switch (sym) {
    case KEY_UP:
        add_command(route, COMMAND_FOCUS_PREV);
        break;
    case KEY_DOWN:
        add_command(route, COMMAND_FOCUS_NEXT);
        break;
    case KEY_LEFT:
        add_command(route, COMMAND_VALUE_DECREASE);
        break;
    case KEY_RIGHT:
        add_command(route, COMMAND_VALUE_INCREASE);
        break;
    case KEY_RETURN:
        add_command(route, COMMAND_ACTIVATE);
        break;
    case KEY_BACKSPACE:
        // Unbinds a focused binding row, and deletes a character in a focused text field.
        add_command(route, COMMAND_BINDING_CLEAR);
        add_command(route, COMMAND_TEXT_INPUT);
        break;
    default:
        add_command(route, COMMAND_TEXT_INPUT);
        break;
    }
}

void route_axis(EventRoute& route, const SDL_JoyAxisEvent& axis, InputMode mode) {
    if (mode != INPUT_CAPTURE) {
        return;
    }
    if (axis.value > AXIS_PLUS_LIMIT) {
        route_capture(route, SOURCE_AXIS_PLUS, axis.which, axis.axis);
    } else if (axis.value < AXIS_MINUS_LIMIT) {
        route_capture(route, SOURCE_AXIS_MINUS, axis.which, axis.axis);
    }
}

void route_hat(EventRoute& route, const SDL_JoyHatEvent& hat, InputMode mode) {
    const std::uint8_t value = hat.value;
    if (mode == INPUT_CAPTURE) {
        // One direction of a diagonal: up first, then left, right, down.
        if (value & SDL_HAT_UP) {
            route_capture(route, SOURCE_HAT_UP, hat.which, hat.hat);
        } else if (value & SDL_HAT_LEFT) {
            route_capture(route, SOURCE_HAT_LEFT, hat.which, hat.hat);
        } else if (value & SDL_HAT_RIGHT) {
            route_capture(route, SOURCE_HAT_RIGHT, hat.which, hat.hat);
        } else if (value & SDL_HAT_DOWN) {
            route_capture(route, SOURCE_HAT_DOWN, hat.which, hat.hat);
        }
        return;
    }
    // A hat drives the form directly on every event that carries a direction, bound or not; a
    // diagonal gives two commands, and rolling between directions repeats the one that stays.
    if (value & SDL_HAT_UP) {
        add_command(route, COMMAND_FOCUS_PREV);
    }
    if (value & SDL_HAT_DOWN) {
        add_command(route, COMMAND_FOCUS_NEXT);
    }
    if (value & SDL_HAT_LEFT) {
        add_command(route, COMMAND_VALUE_DECREASE);
    }
    if (value & SDL_HAT_RIGHT) {
        add_command(route, COMMAND_VALUE_INCREASE);
    }
}

// `event` is the event that asked for the command, or null for a newly pressed action; only key
// events ask for text input.
void run_command(FormCommand command, const SDL_Event* event) {
    switch (command) {
    case COMMAND_FOCUS_PREV:
        form_focus_prev();
        break;
    case COMMAND_FOCUS_NEXT:
        form_focus_next();
        break;
    case COMMAND_VALUE_DECREASE:
        form_value_decrease();
        break;
    case COMMAND_VALUE_INCREASE:
        form_value_increase();
        break;
    case COMMAND_ACTIVATE:
        form_activate();
        break;
    case COMMAND_BINDING_CLEAR:
        binding_clear();
        break;
    case COMMAND_TEXT_INPUT:
        if (event != nullptr && event->type == SDL_KEYDOWN) {
            form_text_input(event->key.keysym);
        }
        break;
    case COMMAND_NONE:
        break;
    }
}

} // namespace

bool input_is_quit_key(const SDL_keysym& key) {
    const auto sym = static_cast<std::uint32_t>(key.sym);
    const auto mod = static_cast<std::uint32_t>(key.mod);
    return (sym == KEY_F4 && (mod & QUIT_ALT_BITS) != 0) || (sym == KEY_C && (mod & QUIT_CTRL_BITS) != 0);
}

EventRoute input_route(const SDL_Event& event, InputMode mode) {
    EventRoute route{};
    switch (event.type) {
    case SDL_KEYDOWN:
        route_key_down(route, event.key.keysym, mode);
        break;
    case SDL_JOYAXISMOTION:
        route_axis(route, event.jaxis, mode);
        break;
    case SDL_JOYHATMOTION:
        route_hat(route, event.jhat, mode);
        break;
    case SDL_JOYBUTTONDOWN:
        if (mode == INPUT_CAPTURE) {
            route_capture(route, SOURCE_BUTTON, event.jbutton.which, event.jbutton.button);
        }
        break;
    case SDL_QUIT:
        route.quit = true;
        break;
    case SDL_VIDEORESIZE:
        // The window size travels as int; the video mode takes 16 bits of each.
        route.resize = true;
        route.width = static_cast<std::uint16_t>(event.resize.w);
        route.height = static_cast<std::uint16_t>(event.resize.h);
        break;
    default:
        // Key releases, joystick bits and button releases write only action bits; every other
        // type (activation, mouse, trackballs, window-manager and user events) is dropped.
        break;
    }
    return route;
}

SlotWrites input_slot_writes(const SDL_Event& event, InputMode mode, const ActionBinding* table) {
    SlotWrites writes{};
    const bool joystick_bits = mode == INPUT_FORM || mode == INPUT_FREE;
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        // The keyboard drives an open form directly and never sets bits while one is open.
        const auto sym = static_cast<std::uint32_t>(event.key.keysym.sym);
        if (mode != INPUT_FREE || sym == 0 || (event.type == SDL_KEYDOWN && input_is_quit_key(event.key.keysym))) {
            break;
        }
        const bool down = event.type == SDL_KEYDOWN;
        walk_slots(table, [&](const ActionBinding& slot, std::uint32_t bit) {
            if (slot.key == sym) {
                writes.mask |= bit;
                writes.value |= down ? bit : 0;
            }
        });
        break;
    }
    case SDL_JOYAXISMOTION: {
        if (!joystick_bits) {
            break;
        }
        const SDL_JoyAxisEvent& axis = event.jaxis;
        walk_slots(table, [&](const ActionBinding& slot, std::uint32_t bit) {
            if (slot.joystick != axis.which || slot.control != axis.axis) {
                return;
            }
            if (slot.source == SOURCE_AXIS_PLUS) {
                writes.mask |= bit;
                writes.value |= axis.value > AXIS_PLUS_LIMIT ? bit : 0;
            } else if (slot.source == SOURCE_AXIS_MINUS) {
                writes.mask |= bit;
                writes.value |= axis.value < AXIS_MINUS_LIMIT ? bit : 0;
            }
        });
        break;
    }
    case SDL_JOYHATMOTION: {
        if (!joystick_bits) {
            break;
        }
        const SDL_JoyHatEvent& hat = event.jhat;
        walk_slots(table, [&](const ActionBinding& slot, std::uint32_t bit) {
            const std::uint8_t direction = hat_direction(slot.source);
            if (direction != 0 && slot.joystick == hat.which && slot.control == hat.hat) {
                writes.mask |= bit;
                writes.value |= (hat.value & direction) != 0 ? bit : 0;
            }
        });
        break;
    }
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: {
        // A press during a capture is captured instead; a release clears the bits in every mode.
        const bool down = event.type == SDL_JOYBUTTONDOWN;
        if (down && !joystick_bits) {
            break;
        }
        const SDL_JoyButtonEvent& button = event.jbutton;
        walk_slots(table, [&](const ActionBinding& slot, std::uint32_t bit) {
            if (slot.source == SOURCE_BUTTON && slot.joystick == button.which && slot.control == button.button) {
                writes.mask |= bit;
                writes.value |= down ? bit : 0;
            }
        });
        break;
    }
    default:
        break;
    }
    return writes;
}

FormCommand input_action_command(const char* name) {
    struct ActionCommand {
        const char* name;
        FormCommand command;
    };
    static constexpr ActionCommand ACTION_COMMANDS[] = {
        {.name = "up", .command = COMMAND_FOCUS_PREV},       {.name = "down", .command = COMMAND_FOCUS_NEXT},
        {.name = "left", .command = COMMAND_VALUE_DECREASE}, {.name = "right", .command = COMMAND_VALUE_INCREASE},
        {.name = "jump", .command = COMMAND_ACTIVATE},       {.name = "shoot", .command = COMMAND_ACTIVATE},
    };
    if (name == nullptr) {
        return COMMAND_NONE;
    }
    for (const ActionCommand& entry : ACTION_COMMANDS) {
        if (std::strcmp(entry.name, name) == 0) {
            return entry.command;
        }
    }
    return COMMAND_NONE;
}

bool input_poll() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        const InputMode mode = input_mode();
        const EventRoute route = input_route(event, mode);
        if (route.quit) {
            return true; // the events behind it stay queued
        }
        if (route.capture) {
            capture_finish(route.capture_source, route.capture_joystick, route.capture_code);
        }
        for (std::uint8_t i = 0; i < route.command_count; ++i) {
            run_command(route.commands[i], &event);
        }
        // Bits are written after the commands, from the table as the commands left it.
        const SlotWrites writes = input_slot_writes(event, mode, bindings);
        actions_down = (actions_down & ~writes.mask) | writes.value;
        if (route.resize) {
            // A size the window has already left again is not followed back (a burst of resizes from
            // outside overflows the event queue, and its newest events are the ones lost).
            std::uint16_t width = route.width;
            std::uint16_t height = route.height;
            video_resize_size(width, height);
            video_set_mode(width, height, VIDEO_RESIZABLE);
        }
    }

    // Actions that became pressed in this frame navigate the open form, in slot order. The table is
    // read as each command leaves it (a command may open another page or start a capture).
    const std::uint32_t pressed = actions_down & ~actions_prev;
    for (int i = 0; i < BINDING_SLOTS && bindings[i].name != nullptr; ++i) {
        if ((pressed >> i) & 1u) {
            run_command(input_action_command(bindings[i].name), nullptr);
        }
    }
    return false;
}
