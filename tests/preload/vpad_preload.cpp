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
// Commands, one per line (pad, control and value in decimal):
//   axis PAD AXIS VALUE     VALUE from -32768 to 32767
//   button PAD BUTTON 0|1
//   hat PAD HAT VALUE       VALUE from 0 to 15: 1 up, 2 right, 4 down, 8 left, 0 centred
// A line that cannot be applied is reported on standard error, where the tests look for it.
#include "support/virtual_pads.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<vpad::Joystick2> pads;
int fifo_fd = -1;
std::string partial_line;
std::deque<std::string> pending;

void complain(const std::string& what) {
    std::fprintf(stderr, "vpad_preload: %s\n", what.c_str());
    std::fflush(stderr);
}

void attach_pads() {
    const char* count_text = std::getenv("VELMORA_VPAD_COUNT");
    const int count = count_text != nullptr ? std::atoi(count_text) : 1;
    for (int i = 0; i < count; ++i) {
        const int index = vpad::attach(5, 10, 1);
        vpad::Joystick2 pad = index >= 0 ? vpad::open(index) : nullptr;
        if (pad == nullptr) {
            complain(vpad::failure());
            return;
        }
        pads.push_back(pad);
    }
    if (const char* fifo = std::getenv("VELMORA_VPAD_FIFO")) {
        fifo_fd = open(fifo, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fifo_fd < 0) {
            complain(std::string("cannot open ") + fifo);
        }
    }
}

void read_commands() {
    if (fifo_fd < 0) {
        return;
    }
    char chunk[512];
    ssize_t n = 0;
    while ((n = read(fifo_fd, chunk, sizeof chunk)) > 0) {
        partial_line.append(chunk, static_cast<std::size_t>(n));
    }
    for (std::size_t end; (end = partial_line.find('\n')) != std::string::npos;) {
        std::string line = partial_line.substr(0, end);
        partial_line.erase(0, end + 1);
        if (line.find_first_not_of(" \t\r") != std::string::npos) {
            pending.push_back(line);
        }
    }
}

void apply(const std::string& line) {
    std::istringstream words(line);
    std::string what;
    long pad = -1, control = -1, value = 0;
    if (!(words >> what >> pad >> control >> value) || pad < 0 || static_cast<std::size_t>(pad) >= pads.size()) {
        complain("bad command: " + line);
        return;
    }
    vpad::Joystick2 joystick = pads[static_cast<std::size_t>(pad)];
    bool done = false;
    if (what == "axis" && value >= -32768 && value <= 32767) {
        done = vpad::set_axis(joystick, static_cast<int>(control), static_cast<std::int16_t>(value));
    } else if (what == "button" && (value == 0 || value == 1)) {
        done = vpad::set_button(joystick, static_cast<int>(control), value == 1);
    } else if (what == "hat" && value >= 0 && value <= 15) {
        done = vpad::set_hat(joystick, static_cast<int>(control), static_cast<std::uint8_t>(value));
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
    read_commands();
    if (!pending.empty()) {
        apply(pending.front());
        pending.pop_front();
    }
}
