// The scripted pads that the end-to-end walks preload into the program, checked from inside a
// program of the same kind: on the compatibility layer SDL2's virtual joysticks (vpad_preload), on the
// classic SDL 1.2 library scripted event devices (evdev_pad_preload). On either, the pads must be
// listed and have the named layout as the game's own discovery sees it, and one script must give
// the same joystick state and events. The program re-runs itself with the preload of its library.
#include "input/pads.h"
#include "support/sdl_runtime.h"

#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int PADS = 2;

// What the state of one control reads after a command.
struct Step {
    const char* command;
    int pad;
    Uint8 event_type; // of the last joystick event the command gives
    int index;
    int value;
};

int state_of(SDL_Joystick* pad, const Step& step) {
    switch (step.event_type) {
    case SDL_JOYAXISMOTION:
        return SDL_JoystickGetAxis(pad, step.index);
    case SDL_JOYHATMOTION:
        return SDL_JoystickGetHat(pad, step.index);
    default:
        return SDL_JoystickGetButton(pad, step.index);
    }
}

struct Seen {
    Uint8 type = 0;
    int pad = -1, index = -1, value = 0;
};

Seen seen_of(const SDL_Event& event) {
    switch (event.type) {
    case SDL_JOYAXISMOTION:
        return {event.type, event.jaxis.which, event.jaxis.axis, event.jaxis.value};
    case SDL_JOYHATMOTION:
        return {event.type, event.jhat.which, event.jhat.hat, event.jhat.value};
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        return {event.type, event.jbutton.which, event.jbutton.button, event.jbutton.state};
    default:
        return {};
    }
}

class ScriptedPads : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server: run under scripts/with-xvfb.sh";
        fifo_ = open(std::getenv("VELMORA_VPAD_FIFO"), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fifo_, 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        // The preloads apply their commands after a swap, one a swap: a small GL window to swap.
        ASSERT_NE(SDL_SetVideoMode(64, 64, 0, SDL_OPENGL), nullptr) << SDL_GetError();
    }
    void TearDown() override {
        SDL_Quit();
        if (fifo_ >= 0) {
            close(fifo_);
        }
    }

    void send(const std::string& lines) {
        ASSERT_EQ(write(fifo_, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    }
    // One frame: the swap (after which the preload applies a command), then the joystick events.
    std::vector<Seen> frame() {
        SDL_GL_SwapBuffers();
        std::vector<Seen> events;
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            if (const Seen s = seen_of(event); s.type != 0) {
                events.push_back(s);
            }
        }
        return events;
    }

    int fifo_ = -1;
};

TEST_F(ScriptedPads, AreListedWithTheNamedLayoutAndFollowTheScript) {
    ASSERT_EQ(SDL_NumJoysticks(), PADS);
    std::memset(pad_named_layout, 0, sizeof pad_named_layout);
    pads_detect();
    EXPECT_EQ(pad_named_layout[0], 0x03) << "both pads have 5 axes, 1 hat and 10 buttons";
    SDL_Joystick* pads[PADS] = {};
    for (int i = 0; i < PADS; ++i) {
        ASSERT_EQ(SDL_JoystickOpened(i), 1);
        pads[i] = SDL_JoystickOpen(i); // the one pads_detect opened
        ASSERT_NE(pads[i], nullptr);
    }
    frame(); // whatever opening the pads reported

    const Step steps[] = {
        {"axis 0 0 24575", 0, SDL_JOYAXISMOTION, 0, 24575},
        {"axis 0 0 24576", 0, SDL_JOYAXISMOTION, 0, 24576},
        {"axis 0 4 -32768", 0, SDL_JOYAXISMOTION, 4, -32768},
        {"axis 1 1 32767", 1, SDL_JOYAXISMOTION, 1, 32767},
        {"button 0 9 1", 0, SDL_JOYBUTTONDOWN, 9, 1},
        {"button 0 9 0", 0, SDL_JOYBUTTONUP, 9, 0},
        {"button 1 0 1", 1, SDL_JOYBUTTONDOWN, 0, 1},
        {"hat 0 0 4", 0, SDL_JOYHATMOTION, 0, SDL_HAT_DOWN},
        {"hat 0 0 8", 0, SDL_JOYHATMOTION, 0, SDL_HAT_LEFT},
        {"hat 0 0 3", 0, SDL_JOYHATMOTION, 0, SDL_HAT_RIGHTUP},
        {"hat 1 0 12", 1, SDL_JOYHATMOTION, 0, SDL_HAT_LEFTDOWN},
        {"hat 0 0 0", 0, SDL_JOYHATMOTION, 0, SDL_HAT_CENTERED},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        ASSERT_NO_FATAL_FAILURE(send(std::string(step.command) + "\n"));
        const std::vector<Seen> events = frame();
        // The classic library reports a diagonal hat move one axis at a time: the last event of the
        // control counts. SDL3 beneath the layer also reports a pad's other axes at rest (0) at its
        // first change: an event of another control may come, but only one that reports rest.
        const Seen* last = nullptr;
        for (const Seen& e : events) {
            if (e.type == step.event_type && e.pad == step.pad && e.index == step.index) {
                last = &e;
            } else {
                EXPECT_EQ(e.value, 0) << "an event of pad " << e.pad << ", control " << e.index << " (type "
                                      << int{e.type} << ")";
            }
        }
        ASSERT_NE(last, nullptr) << "no event of the control";
        EXPECT_EQ(last->value, step.value);
        EXPECT_EQ(state_of(pads[step.pad], step), step.value);
    }

    // Written at once, applied one a frame.
    ASSERT_NO_FATAL_FAILURE(send("button 0 2 1\nbutton 0 2 0\n"));
    std::vector<Seen> events = frame();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, SDL_JOYBUTTONDOWN);
    events = frame();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, SDL_JOYBUTTONUP);
    EXPECT_TRUE(frame().empty());
}

} // namespace

int main(int argc, char** argv) {
    // First run: a FIFO for the commands, then the program again with the pads of its library.
    if (std::getenv("VELMORA_VPAD_FIFO") == nullptr) {
        char dir[] = "/tmp/velmora-scripted-pads-XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            return 1;
        }
        const std::string fifo = std::string(dir) + "/commands";
        if (mkfifo(fifo.c_str(), 0600) != 0) {
            return 1;
        }
        std::string preload = sdl_runtime::classic() ? VELMORA_BUILD_DIR "/libevdev_pad_preload.so"
                                                     : VELMORA_BUILD_DIR "/libvpad_preload.so";
        if (const char* inherited = std::getenv("LD_PRELOAD"); inherited != nullptr && *inherited != '\0') {
            preload = std::string(inherited) + " " + preload;
        }
        setenv("LD_PRELOAD", preload.c_str(), 1);
        setenv("VELMORA_VPAD_FIFO", fifo.c_str(), 1);
        setenv("VELMORA_VPAD_COUNT", std::to_string(PADS).c_str(), 1);
        execv("/proc/self/exe", argv);
        return 127;
    }
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    const std::string fifo = std::getenv("VELMORA_VPAD_FIFO");
    unlink(fifo.c_str());
    rmdir(fifo.substr(0, fifo.rfind('/')).c_str());
    return status;
}
