// Pads on Windows, through SDL's Windows joystick code and the scripted winmm.dll beside this program
// (run with WINEDLLOVERRIDES="winmm=n,b"): the game's start-up finds the common console pad of the
// named layout and a pad of another; each control of the named pad, captured into a binding row,
// shows the label printed on the pad, and the other pad's controls show their generic names.
#include "app/app.h"
#include "input/bindings.h"
#include "input/names.h"
#include "input/pads.h"
#include "input/poll.h"
#include "support/e2e.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

using PadCommand = BOOL (*)(const char*);

// The frame as 0xRRGGBB words, top row first, read before any swap.
std::vector<std::uint32_t> read_frame() {
    std::vector<std::uint8_t> rgb(400 * 240 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 400, 240, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    std::vector<std::uint32_t> pixels(400 * 240);
    for (std::size_t y = 0; y < 240; ++y) {
        for (std::size_t x = 0; x < 400; ++x) {
            const std::uint8_t* p = &rgb[((239 - y) * 400 + x) * 3];
            pixels[y * 400 + x] = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
        }
    }
    return pixels;
}

// Mismatching pixels of the frame against the picture; the first one in `where`.
int differing(const e2e::Picture& expected, const std::vector<std::uint32_t>& actual, std::string& where) {
    int wrong = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] != expected.pixels[i] && wrong++ == 0) {
            where = "(" + std::to_string(i % 400) + ", " + std::to_string(i / 400) + ")";
        }
    }
    return wrong;
}

class WindowsPads : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Pad 0: the common console pad; pad 1: six axes, eleven buttons, a hat.
        SetEnvironmentVariableA("VELMORA_VPAD_LAYOUTS", "5 10 1,6 11 1");
        app_start();
        command = reinterpret_cast<PadCommand>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("winmm.dll"), "velmora_pad_command")));
    }
    void SetUp() override {
        ASSERT_NE(command, nullptr) << "the system's winmm.dll was loaded: run with WINEDLLOVERRIDES=winmm=n,b and "
                                       "the scripted winmm.dll beside this program";
    }
    static inline PadCommand command = nullptr;
};

TEST_F(WindowsPads, StartUpFindsThePadsAndMarksOnlyTheConsolePadAsNamed) {
    ASSERT_EQ(SDL_NumJoysticks(), 2);
    EXPECT_TRUE(pad_is_named(0));
    EXPECT_FALSE(pad_is_named(1));
    EXPECT_EQ(pad_named_layout[0], 1);
}

struct ControlCase {
    const char* press;   // the scripted change that presses the control
    const char* release; // and the one that lets it go
    const char* shown;   // the joystick column of the binding row then
};

// Each control of the pad as its label reads, then a few of the other pad.
constexpr ControlCase CONTROLS[] = {
    {"axis 0 0 32767", "axis 0 0 0", "j0:Right"}, // left stick to the right (X)
    {"axis 0 0 -32768", "axis 0 0 0", "j0:Left"},
    {"axis 0 1 32767", "axis 0 1 0", "j0:Down"}, // left stick down (Y)
    {"axis 0 1 -32768", "axis 0 1 0", "j0:Up"},
    {"axis 0 2 32767", "axis 0 2 0", "j0:Left Trigger"}, // the triggers share Z
    {"axis 0 2 -32768", "axis 0 2 0", "j0:Right Trigger"},
    {"axis 0 3 32767", "axis 0 3 0", "j0:RStick Down"}, // right stick down (R)
    {"axis 0 3 -32768", "axis 0 3 0", "j0:RStick Up"},
    {"axis 0 4 32767", "axis 0 4 0", "j0:RStick Right"}, // right stick to the right (U)
    {"axis 0 4 -32768", "axis 0 4 0", "j0:RStick Left"},
    {"button 0 0 1", "button 0 0 0", "j0:A Button"},
    {"button 0 1 1", "button 0 1 0", "j0:B Button"},
    {"button 0 2 1", "button 0 2 0", "j0:X Button"},
    {"button 0 3 1", "button 0 3 0", "j0:Y Button"},
    {"button 0 4 1", "button 0 4 0", "j0:Left Bumper"},
    {"button 0 5 1", "button 0 5 0", "j0:Right Bumper"},
    {"button 0 6 1", "button 0 6 0", "j0:Back"},
    {"button 0 7 1", "button 0 7 0", "j0:Start"},
    {"button 0 8 1", "button 0 8 0", "j0:LStick"}, // the left stick pressed in
    {"button 0 9 1", "button 0 9 0", "j0:RStick"},
    {"hat 0 0 1", "hat 0 0 0", "j0:D-pad Up"}, // the d-pad is the point-of-view hat
    {"hat 0 0 2", "hat 0 0 0", "j0:D-pad Right"},
    {"hat 0 0 4", "hat 0 0 0", "j0:D-pad Down"},
    {"hat 0 0 8", "hat 0 0 0", "j0:D-pad Left"},
    {"axis 1 5 32767", "axis 1 5 0", "j1:axis5"},
    {"axis 1 2 -32768", "axis 1 2 0", "j1:-axis2"},
    {"button 1 10 1", "button 1 10 0", "j1:btn10"},
    {"button 1 0 1", "button 1 0 0", "j1:btn0"},
    {"hat 1 0 8", "hat 1 0 0", "j1:hat0left"},
};

TEST_F(WindowsPads, EachControlCapturedIntoABindingRowShowsItsName) {
    for (const ControlCase& control : CONTROLS) {
        SCOPED_TRACE(control.press);
        capture_slot = binding_find("jump");
        ASSERT_TRUE(command(control.press));
        EXPECT_FALSE(input_poll());
        EXPECT_EQ(capture_slot, nullptr) << "the change reached no capture";
        ASSERT_TRUE(command(control.release));
        EXPECT_FALSE(input_poll());

        glClear(GL_COLOR_BUFFER_BIT);
        binding_row_draw("jump", 0, 8);
        const std::vector<std::uint32_t> frame = read_frame();
        SDL_GL_SwapBuffers();
        e2e::Picture expected;
        expected.text(160, 8, 2, "z"); // the key half is kept
        expected.text(220, 8, 2, control.shown);
        std::string where;
        EXPECT_EQ(differing(expected, frame, where), 0)
            << "the row does not show \"" << control.shown << "\" (control_name gives \""
            << control_name(binding_find("jump")) << "\"), first difference at " << where;
    }
}

} // namespace
