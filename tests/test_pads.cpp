// Joystick discovery, on real SDL joysticks (virtual pads attached before SDL starts) and, for what
// virtual pads cannot be (a trackball, a pad that fails to open, more than 256 pads), on a fake
// joystick table that this executable puts in front of SDL's joystick calls.
#include "input/pads.h"
#include "support/virtual_pads.h"

#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct FakePad {
    bool opens;
    int axes, balls, hats, buttons;
};

constexpr FakePad NAMED{.opens = true, .axes = 5, .balls = 0, .hats = 1, .buttons = 10};
constexpr FakePad TRACKBALL{.opens = true, .axes = 5, .balls = 1, .hats = 1, .buttons = 10};
constexpr FakePad SIX_AXES{.opens = true, .axes = 6, .balls = 0, .hats = 1, .buttons = 10};
constexpr FakePad NO_HAT{.opens = true, .axes = 5, .balls = 0, .hats = 0, .buttons = 10};
constexpr FakePad ELEVEN_BUTTONS{.opens = true, .axes = 5, .balls = 0, .hats = 1, .buttons = 11};
constexpr FakePad BROKEN{.opens = false, .axes = 5, .balls = 0, .hats = 1, .buttons = 10};

// While `active`, SDL's joystick listing answers from `pads`, and every call is logged.
struct FakeJoysticks {
    bool active = false;
    std::vector<FakePad> pads;
    int unplug_after = -1; // once this index is opened, the count drops to index + 1
    int count = 0;
    bool reopened = false; // an index was opened twice: the count then reads 0 to end the walk
    std::vector<int> opened;
    std::string log; // the layout questions asked, "a" axes, "b" balls, "h" hats, "n" buttons
};
FakeJoysticks fake;

template <typename F> F real(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "no real %s\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(symbol);
}

const FakePad& fake_pad(SDL_Joystick* joystick) {
    return *reinterpret_cast<const FakePad*>(joystick);
}

} // namespace

// These definitions win at link time over libSDL's for the code under test; with the fake inactive
// they hand the call on to SDL.
extern "C" {

int SDL_NumJoysticks(void) {
    if (!fake.active) {
        return real<int (*)()>("SDL_NumJoysticks")();
    }
    return fake.reopened ? 0 : fake.count;
}

SDL_Joystick* SDL_JoystickOpen(int device_index) {
    if (!fake.active) {
        return real<SDL_Joystick* (*)(int)>("SDL_JoystickOpen")(device_index);
    }
    if (std::find(fake.opened.begin(), fake.opened.end(), device_index) != fake.opened.end()) {
        fake.reopened = true;
    }
    fake.opened.push_back(device_index);
    fake.log += "|";
    if (device_index == fake.unplug_after) {
        fake.count = device_index + 1;
    }
    const FakePad& pad = fake.pads.at(static_cast<std::size_t>(device_index));
    return pad.opens ? reinterpret_cast<SDL_Joystick*>(const_cast<FakePad*>(&pad)) : nullptr;
}

int SDL_JoystickNumAxes(SDL_Joystick* joystick) {
    if (!fake.active) {
        return real<int (*)(SDL_Joystick*)>("SDL_JoystickNumAxes")(joystick);
    }
    fake.log += "a";
    return fake_pad(joystick).axes;
}

int SDL_JoystickNumBalls(SDL_Joystick* joystick) {
    if (!fake.active) {
        return real<int (*)(SDL_Joystick*)>("SDL_JoystickNumBalls")(joystick);
    }
    fake.log += "b";
    return fake_pad(joystick).balls;
}

int SDL_JoystickNumHats(SDL_Joystick* joystick) {
    if (!fake.active) {
        return real<int (*)(SDL_Joystick*)>("SDL_JoystickNumHats")(joystick);
    }
    fake.log += "h";
    return fake_pad(joystick).hats;
}

int SDL_JoystickNumButtons(SDL_Joystick* joystick) {
    if (!fake.active) {
        return real<int (*)(SDL_Joystick*)>("SDL_JoystickNumButtons")(joystick);
    }
    fake.log += "n";
    return fake_pad(joystick).buttons;
}

} // extern "C"

namespace {

// The virtual pads attached before SDL_Init, in device order.
struct RealPad {
    int axes, buttons, hats;
};
constexpr RealPad REAL_PADS[] = {
    {.axes = 5, .buttons = 10, .hats = 1}, // named layout
    {.axes = 5, .buttons = 10, .hats = 1}, // named layout
    {.axes = 6, .buttons = 10, .hats = 1},
    {.axes = 5, .buttons = 11, .hats = 1},
};

void set_layout_bits(std::uint8_t value) {
    std::memset(pad_named_layout, value, sizeof pad_named_layout);
}

class FakePadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake = FakeJoysticks{};
        set_layout_bits(0);
    }
    void TearDown() override { fake.active = false; }

    void detect(std::vector<FakePad> pads, int unplug_after = -1) {
        fake.pads = std::move(pads);
        fake.count = static_cast<int>(fake.pads.size());
        fake.unplug_after = unplug_after;
        fake.active = true;
        pads_detect();
        fake.active = false;
    }
};

TEST(RealPads, OpensEveryListedPadAndMarksTheNamedLayout) {
    ASSERT_EQ(SDL_NumJoysticks(), 4);
    SDL_JoystickEventState(SDL_IGNORE);
    set_layout_bits(0);

    pads_detect();

    EXPECT_EQ(pad_named_layout[0], 3) << "pads 0 and 1 have 5 axes, 1 hat and 10 buttons";
    for (std::size_t i = 1; i < sizeof pad_named_layout; ++i) {
        EXPECT_EQ(pad_named_layout[i], 0) << "byte " << i;
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(SDL_JoystickOpened(i), 1) << "pad " << i;
    }
    EXPECT_EQ(SDL_JoystickEventState(SDL_QUERY), SDL_ENABLE);
}

TEST_F(FakePadsTest, NoJoystickOpensNothingAndStillEnablesEvents) {
    SDL_JoystickEventState(SDL_IGNORE);
    detect({});
    EXPECT_TRUE(fake.opened.empty());
    for (std::uint8_t byte : pad_named_layout) {
        EXPECT_EQ(byte, 0);
    }
    EXPECT_EQ(SDL_JoystickEventState(SDL_QUERY), SDL_ENABLE);
}

TEST_F(FakePadsTest, LayoutIsExactAndAskedInOrderUpToTheFirstMismatch) {
    struct Case {
        const char* what;
        FakePad pad;
        bool named;
        const char* questions;
    };
    const Case cases[] = {
        {"named layout", NAMED, true, "|abhn"},
        {"one trackball", TRACKBALL, false, "|ab"},
        {"six axes", SIX_AXES, false, "|a"},
        {"no hat", NO_HAT, false, "|abh"},
        {"eleven buttons", ELEVEN_BUTTONS, false, "|abhn"},
        {"fails to open", BROKEN, false, "|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake = FakeJoysticks{};
        set_layout_bits(0);
        detect({c.pad});
        EXPECT_EQ(pad_named_layout[0], c.named ? 1 : 0);
        EXPECT_EQ(fake.log, c.questions);
    }
}

TEST_F(FakePadsTest, OpenedPadsRewriteTheirBitAndAFailedOpenLeavesItsBitAlone) {
    // Bits 1 and 3 start set: pad 1 fails to open and keeps its bit, pad 3 opens and is not of the
    // named layout, so its bit is cleared. The failure does not stop pads 2 to 4 being examined.
    pad_named_layout[0] = 0x0A;
    detect({NAMED, BROKEN, NAMED, SIX_AXES, NAMED});
    EXPECT_EQ(fake.opened, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(pad_named_layout[0], 0x17);
}

TEST_F(FakePadsTest, TheCountIsAskedBeforeEveryPad) {
    detect({NAMED, NAMED, NAMED, NAMED}, /*unplug_after=*/1);
    EXPECT_EQ(fake.opened, (std::vector<int>{0, 1}));
    EXPECT_EQ(pad_named_layout[0], 3);
}

TEST_F(FakePadsTest, MoreThan256PadsStopAfterIndex255) {
    for (int count : {255, 256, 257, 300}) {
        SCOPED_TRACE(count);
        fake = FakeJoysticks{};
        set_layout_bits(0);
        detect(std::vector<FakePad>(static_cast<std::size_t>(count), NAMED));

        std::vector<int> expected;
        for (int i = 0; i < std::min(count, 256); ++i) {
            expected.push_back(i);
        }
        EXPECT_EQ(fake.opened, expected) << "each index at most once, none from 256 on";
        for (std::size_t byte = 0; byte < sizeof pad_named_layout; ++byte) {
            const int first = static_cast<int>(byte) * 8;
            const int set = std::clamp(count - first, 0, 8);
            EXPECT_EQ(pad_named_layout[byte], (1 << set) - 1) << "byte " << byte;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (const RealPad& pad : REAL_PADS) {
        if (vpad::attach(pad.axes, pad.buttons, pad.hats) < 0) {
            std::fprintf(stderr, "virtual pads: %s\n", vpad::failure().c_str());
            return 1;
        }
    }
    if (SDL_Init(SDL_INIT_JOYSTICK) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    SDL_Quit();
    return result;
}
