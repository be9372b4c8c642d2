// Virtual gamepads for end-to-end runs of the real program, loaded into it with LD_PRELOAD; the
// program's own code knows nothing of them.
//
// SDL_Init: before the program's SDL starts, attaches VELMORA_VPAD_COUNT pads (default 1) of the
// named layout (5 axes, 10 buttons, 1 hat) through SDL2's virtual joystick API, then calls the real
// SDL_Init, which lists them like pads that were plugged in.
//
// SDL_GL_SwapBuffers: after each real swap, takes what has arrived on the FIFO named by
// VELMORA_VPAD_FIFO and applies at most one command. SDL merges the changes that a control makes
// between two event pumps (a press and a release there produce nothing), so one change per frame
// lets every command reach the program as an event of a frame of its own, and a script of commands
// can be written at once.
//
// The commands are those of support/pad_script.h.
#include "support/pad_script.h"
#include "support/virtual_pads.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr const char* WHO = "vpad_preload";
std::vector<vpad::Joystick2> pads;
pad_script::Fifo* fifo = nullptr;

void complain(const std::string& what) {
    pad_script::complain(WHO, what);
}

void attach_pads() {
    const int count = pad_script::pad_count();
    for (int i = 0; i < count; ++i) {
        const int index = vpad::attach(5, 10, 1);
        vpad::Joystick2 pad = index >= 0 ? vpad::open(index) : nullptr;
        if (pad == nullptr) {
            complain(vpad::failure());
            return;
        }
        pads.push_back(pad);
    }
    static pad_script::Fifo opened(WHO);
    fifo = &opened;
}

void apply(const std::string& line) {
    const auto command = pad_script::parse(line, static_cast<int>(pads.size()));
    if (!command) {
        complain("bad command: " + line);
        return;
    }
    vpad::Joystick2 joystick = pads[static_cast<std::size_t>(command->pad)];
    bool done = false;
    switch (command->control) {
    case pad_script::Control::axis:
        done = vpad::set_axis(joystick, command->index, static_cast<std::int16_t>(command->value));
        break;
    case pad_script::Control::button:
        done = vpad::set_button(joystick, command->index, command->value == 1);
        break;
    case pad_script::Control::hat:
        done = vpad::set_hat(joystick, command->index, static_cast<std::uint8_t>(command->value));
        break;
    }
    if (!done) {
        complain("cannot apply: " + line);
    }
}

template <typename F> F next_symbol(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) {
        complain(std::string("no real ") + name);
        std::abort();
    }
    return reinterpret_cast<F>(symbol);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int SDL_Init(std::uint32_t flags) {
    static const auto real = next_symbol<int (*)(std::uint32_t)>("SDL_Init");
    static bool attached = false;
    if (!attached) {
        attached = true;
        attach_pads();
    }
    return real(flags);
}

extern "C" __attribute__((visibility("default"))) void SDL_GL_SwapBuffers() {
    static const auto real = next_symbol<void (*)()>("SDL_GL_SwapBuffers");
    real();
    if (fifo != nullptr) {
        if (const auto line = fifo->next()) {
            apply(*line);
        }
    }
}
