// The window icon frames cut from the character sheet, and their animation on the real X server.
#include "app/assets.h"
#include "app/icon.h"
#include "app/video.h"
#include "support/asset_dir.h"
#include "support/bmp_write.h"
#include "support/x11_probe.h"

#include <SDL.h>
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace {

// The clock the test drives: while `fake_clock` is set, SDL_GetTicks returns `fake_ticks`.
bool fake_clock = false;
std::uint32_t fake_ticks = 0;
int tick_reads = 0;
int set_icon_calls = 0;

// A surface the next icon build cannot get, as when memory runs out.
enum class Failure { NONE, COPY, DOUBLED, FRAME };
Failure failure = Failure::NONE;

} // namespace

// The program calls these two by name; the test executable's own definitions win at link time, and
// forward to SDL's.
extern "C" Uint32 SDL_GetTicks(void) {
    using Ticks = Uint32 (*)(void);
    static const auto real = reinterpret_cast<Ticks>(dlsym(RTLD_NEXT, "SDL_GetTicks"));
    ++tick_reads;
    return fake_clock ? fake_ticks : real();
}

extern "C" void SDL_WM_SetIcon(SDL_Surface* icon, Uint8* mask) {
    using SetIcon = void (*)(SDL_Surface*, Uint8*);
    static const auto real = reinterpret_cast<SetIcon>(dlsym(RTLD_NEXT, "SDL_WM_SetIcon"));
    ++set_icon_calls;
    real(icon, mask);
}

// The copy is the only converted surface of a build, the doubled sheet (96x64 here) and the frames
// (32x32 at 32 bits) are told apart by their sizes.
extern "C" SDL_Surface* SDL_ConvertSurface(SDL_Surface* src, SDL_PixelFormat* fmt, Uint32 flags) {
    using Convert = SDL_Surface* (*)(SDL_Surface*, SDL_PixelFormat*, Uint32);
    static const auto real = reinterpret_cast<Convert>(dlsym(RTLD_NEXT, "SDL_ConvertSurface"));
    return failure == Failure::COPY ? nullptr : real(src, fmt, flags);
}

extern "C" SDL_Surface* SDL_CreateRGBSurface(Uint32 flags, int width, int height, int depth, Uint32 r, Uint32 g,
                                             Uint32 b, Uint32 a) {
    using Create = SDL_Surface* (*)(Uint32, int, int, int, Uint32, Uint32, Uint32, Uint32);
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "SDL_CreateRGBSurface"));
    if ((failure == Failure::DOUBLED && width == 96 && height == 64) ||
        (failure == Failure::FRAME && width == 32 && height == 32 && depth == 32)) {
        return nullptr;
    }
    return real(flags, width, height, depth, r, g, b, a);
}

namespace {

using assetdir::TempDir;

std::uint32_t pixel(const SDL_Surface* s, int x, int y) {
    return *reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch + x * 4);
}

// Frame k at (fx, fy) shows sheet pixel (16k + fx / 2, 16 + fy / 2); black and pixels beyond the
// sheet are 0.
std::uint32_t expected_frame_pixel(const bmp::Image& sheet, int k, int fx, int fy) {
    const auto sx = static_cast<std::uint32_t>(16 * k + fx / 2);
    const auto sy = static_cast<std::uint32_t>(16 + fy / 2);
    if (sx >= sheet.width || sy >= sheet.height) {
        return 0;
    }
    return assetdir::colour_at(sheet, sx, sy);
}

// Locates a fresh directory holding `sheet` as its character sheet.
void locate_with(const TempDir& dir, const bmp::Image& sheet) {
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.put_text("data/TextBox.pbm", ""));
    ASSERT_TRUE(dir.put("data/MyChar.pbm", sheet));
    ASSERT_TRUE(assets_locate(dir.path().c_str()));
    for (SDL_Surface* frame : icon_frames) {
        ASSERT_NE(frame, nullptr);
    }
}

TEST(IconFrames, DoubleTheSecondRowOfCellsOfEverySheetKind) {
    struct Case {
        std::uint32_t w, h;
        std::uint16_t bits;
        bool top_down;
        bool near_black = false; // the palette has no pure black: its darkest colour is the key
        // The fourth byte of every pixel of a 32-bit sheet, which carries no colour: a runtime may
        // fill it as it likes, and black must stay transparent whatever it holds.
        std::uint32_t fourth_byte = 0;
    } cases[] = {
        {48, 32, 8, false},
        {48, 32, 4, true},
        {48, 32, 1, false},
        {48, 32, 24, false},
        {48, 32, 32, false},
        {64, 48, 24, true},
        {64, 48, 8, false},
        // Smaller sheets: whatever the blits cannot reach stays transparent.
        {32, 32, 24, false},
        {40, 24, 8, false},
        {47, 31, 32, false},
        {16, 16, 24, false},
        {48, 32, 8, false, true},
        {48, 32, 32, false, false, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.bits << " bits"
                                        << (c.top_down ? ", top-down" : "") << ", fourth byte " << c.fourth_byte);
        bmp::Image sheet = assetdir::sheet(c.w, c.h, c.bits, 0, c.top_down);
        if (c.near_black) {
            sheet.palette[0] = 0x010101;
        }
        for (std::uint32_t& p : sheet.pixels) {
            p |= c.fourth_byte << 24;
        }
        TempDir dir;
        locate_with(dir, sheet);
        if (HasFatalFailure()) {
            return;
        }
        int red_one = 0, keyed = 0, mismatches = 0;
        for (int k = 0; k < 3; ++k) {
            const SDL_Surface* frame = icon_frames[k];
            ASSERT_EQ(frame->w, 32);
            ASSERT_EQ(frame->h, 32);
            ASSERT_EQ(frame->format->BitsPerPixel, 32);
            EXPECT_EQ(frame->format->Rmask, 0xFF0000u);
            EXPECT_EQ(frame->format->Gmask, 0xFF00u);
            EXPECT_EQ(frame->format->Bmask, 0xFFu);
            EXPECT_NE(frame->flags & SDL_SRCCOLORKEY, 0u);
            EXPECT_EQ(frame->format->colorkey, 0u);
            for (int fy = 0; fy < 32; ++fy) {
                for (int fx = 0; fx < 32; ++fx) {
                    std::uint32_t want = expected_frame_pixel(sheet, k, fx, fy);
                    want = c.near_black && want == 0x010101u ? 0u : want;
                    const std::uint32_t got = pixel(frame, fx, fy);
                    red_one += got == 0x010000u;
                    keyed += got == 0;
                    if (got != want && ++mismatches <= 5) {
                        ADD_FAILURE() << "frame " << k << " at " << fx << "," << fy << ": " << std::hex << got
                                      << " instead of " << want;
                    }
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_GT(keyed, 0) << "every sheet has black pixels";
        if (c.bits == 24 && c.w >= 48) {
            EXPECT_GT(red_one, 0) << "red 1, green 0, blue 0 is a colour, not black";
        }
        if (c.w <= 32) {
            for (int i = 0; i < 32 * 32; ++i) {
                ASSERT_EQ(pixel(icon_frames[2], i % 32, i / 32), 0u) << "frame 2 lies beyond the sheet";
            }
        }
    }
}

// The fourth byte of a frame carries no colour: whatever a runtime left there, black becomes the
// key 0 and every colour keeps its red, green and blue exactly; rows end at the pitch, not beyond.
TEST(IconFrames, KeepOnlyTheColourBitsOfEveryPixel) {
    struct Case {
        std::uint32_t before, after;
    } cases[] = {
        {0xFF000000u, 0u}, {0x5A000000u, 0u}, {0xFF010000u, 0x010000u}, {0xFF123456u, 0x123456u}, {0x00ABCDEFu, 0xABCDEFu},
    };
    for (const Case& c : cases) {
        // Two rows of two pixels, and a fifth word of padding at the end of each row that stays.
        std::uint32_t image[2][3] = {{c.before, c.before, 0xFFFFFFFFu}, {c.before, c.before, 0xFFFFFFFFu}};
        icon_keep_colour_bits(reinterpret_cast<std::uint8_t*>(image), sizeof image[0], 2, 2, 0xFFFFFFu);
        for (const auto& row : image) {
            EXPECT_EQ(row[0], c.after) << std::hex << c.before;
            EXPECT_EQ(row[1], c.after) << std::hex << c.before;
            EXPECT_EQ(row[2], 0xFFFFFFFFu) << "padding past the row's pixels";
        }
    }
}

// Surfaces that cannot be made (memory runs out with a large sheet) end the program with a reason.
TEST(IconFramesDeathTest, EndWithAReasonWhenASurfaceCannotBeMade) {
    struct Case {
        Failure failure;
        const char* message;
    } cases[] = {
        {Failure::COPY, "Cannot build the window icon: no copy of the character sheet"},
        {Failure::DOUBLED, "Cannot build the window icon: no doubled character sheet"},
        {Failure::FRAME, "Cannot build the window icon: no icon frame"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        ASSERT_TRUE(dir.put_text("data/TextBox.pbm", ""));
        ASSERT_TRUE(dir.put("data/MyChar.bmp", assetdir::sheet(48, 32, 24)));
        EXPECT_EXIT(
            {
                ::unsetenv("DISPLAY");
                failure = c.failure;
                assets_locate(dir.path().c_str());
            },
            testing::ExitedWithCode(255), testing::HasSubstr(c.message));
    }
}

// ---- On the X server: the game window's _NET_WM_ICON (width, height, then ARGB words).

struct GameWindow {
    Display* sdl_display = nullptr; // SDL's own connection: only synchronised, never used otherwise
    Window window = 0;
};

GameWindow open_game_window() {
    GameWindow game;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        ADD_FAILURE() << "SDL_Init: " << SDL_GetError();
        return game;
    }
    video_set_mode(400, 240, VIDEO_WINDOW);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) <= 0) {
        ADD_FAILURE() << "no window-manager information (is DISPLAY an X server?)";
        return game;
    }
    game.sdl_display = info.info.x11.display;
    game.window = info.info.x11.window;
    return game;
}

// The icon property as SDL should write it for a frame: keyed pixels (0) transparent, the others
// opaque.
std::vector<unsigned long> icon_words(const SDL_Surface* frame) {
    std::vector<unsigned long> words = {32, 32};
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const std::uint32_t p = pixel(frame, x, y);
            words.push_back(p == 0 ? 0ul : 0xFF000000ul | p);
        }
    }
    return words;
}

// Counts the changes of the game window's icon property on a connection of the test's own.
class IconWatch {
  public:
    explicit IconWatch(const GameWindow& game) : game_(game), conn_(probe::x_open()) {
        own_ = XOpenDisplay(nullptr);
        if (own_ != nullptr) {
            icon_atom_ = XInternAtom(own_, "_NET_WM_ICON", False);
            XSelectInput(own_, game_.window, PropertyChangeMask);
            XSync(own_, False);
        }
    }
    ~IconWatch() {
        if (own_ != nullptr) {
            XCloseDisplay(own_);
        }
        probe::x_close(conn_);
    }
    IconWatch(const IconWatch&) = delete;
    IconWatch& operator=(const IconWatch&) = delete;

    bool ok() const { return own_ != nullptr && conn_ != nullptr; }

    // Changes since the last call. Once SDL's connection has made its round trip, the server has
    // handled every request SDL sent; the events those caused reach this connection before the
    // reply to its own round trip.
    int changes() {
        XSync(game_.sdl_display, False);
        XSync(own_, False);
        int n = 0;
        while (XPending(own_) > 0) {
            XEvent event;
            XNextEvent(own_, &event);
            n += event.type == PropertyNotify && event.xproperty.atom == icon_atom_;
        }
        return n;
    }
    // Xlib hands 32-bit items as (signed) longs: only their low 32 bits are the item.
    std::vector<unsigned long> icon() const {
        std::vector<unsigned long> words = probe::x_property32(conn_, game_.window, "_NET_WM_ICON");
        for (unsigned long& w : words) {
            w &= 0xFFFFFFFFul;
        }
        return words;
    }

  private:
    GameWindow game_;
    probe::XConn* conn_;
    Display* own_ = nullptr;
    Atom icon_atom_ = 0;
};

// In a process of its own, so that no asset directory has been located yet.
TEST(IconWindowDeathTest, IsUntouchedAndTheClockUnreadBeforeAnyLocate) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const GameWindow game = open_game_window();
            IconWatch watch(game);
            const std::vector<unsigned long> before = watch.icon();
            fake_clock = true;
            tick_reads = 0;
            set_icon_calls = 0;
            for (std::uint32_t t : {0u, 300u, 600u, 800u, 1000u}) {
                fake_ticks = t;
                icon_animate();
            }
            const int changes = watch.changes();
            const bool same = watch.icon() == before;
            std::fprintf(stderr, "window %d, clock reads %d, icon calls %d, property changes %d, same %d\n",
                         game.window != 0 && watch.ok(), tick_reads, set_icon_calls, changes, same);
            SDL_Quit();
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "window 1, clock reads 0, icon calls 0, property changes 0, same 1");
}

TEST(IconWindow, ShowsFrameZeroAtOnceThenFrames0102EveryQuarterSecond) {
    const GameWindow game = open_game_window();
    ASSERT_NE(game.window, 0u);
    IconWatch watch(game);
    ASSERT_TRUE(watch.ok());
    watch.changes();

    TempDir first;
    set_icon_calls = 0;
    const bmp::Image first_sheet = assetdir::sheet(48, 32, 24, 1);
    locate_with(first, first_sheet);
    ASSERT_FALSE(HasFatalFailure());
    // SDL writes the property more than once for one icon (twice, as measured): the notifications
    // of the one set of frame 0 tell how many a set makes (clearing the icon makes none).
    const int per_set = watch.changes();
    ASSERT_GE(per_set, 1);
    EXPECT_EQ(set_icon_calls, 2) << "cleared, then frame 0";
    std::vector<unsigned long> shown = watch.icon();
    ASSERT_EQ(shown, icon_words(icon_frames[0]));
    int opaque_red_one = 0, transparent = 0;
    for (std::size_t i = 2; i < shown.size(); ++i) {
        opaque_red_one += shown[i] == 0xFF010000ul;
        transparent += shown[i] == 0;
    }
    EXPECT_GT(opaque_red_one, 0);
    EXPECT_GT(transparent, 0);

    // Each step: the tick reading, the frame then shown and whether the icon was set.
    struct Step {
        std::uint32_t ticks;
        int frame;
        bool set;
    } steps[] = {
        {0, 0, true}, // the rebuild forgot what was shown
        {1, 0, false},    {249, 0, false},  {250, 1, true},          {251, 1, false}, {499, 1, false}, {500, 0, true},
        {749, 0, false},  {750, 2, true},   {999, 2, false},         {1000, 0, true}, {1250, 1, true}, {1251, 1, false},
        {1252, 1, false}, {1253, 1, false}, {0xFFFFFFFFu, 1, false}, // 17179869 quarter seconds: phase 1, read unsigned
        {0, 0, true},     {2750, 2, true},  {3000, 0, true},
    };
    fake_clock = true;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "ticks " << step.ticks);
        fake_ticks = step.ticks;
        tick_reads = 0;
        set_icon_calls = 0;
        icon_animate();
        EXPECT_EQ(tick_reads, 1);
        EXPECT_EQ(set_icon_calls, step.set ? 1 : 0);
        EXPECT_EQ(watch.changes(), step.set ? per_set : 0);
        EXPECT_EQ(icon_shown, icon_frames[step.frame]);
        EXPECT_EQ(watch.icon(), icon_words(icon_frames[step.frame]));
    }

    // A new directory: its frame 0 at once, the current phase's frame at the next pass.
    TempDir second;
    const bmp::Image second_sheet = assetdir::sheet(48, 32, 8, 2);
    fake_ticks = 300;
    set_icon_calls = 0;
    locate_with(second, second_sheet);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(set_icon_calls, 2);
    EXPECT_EQ(watch.changes(), per_set);
    EXPECT_EQ(icon_frames[1] != nullptr ? pixel(icon_frames[1], 0, 0) : 0u,
              expected_frame_pixel(second_sheet, 1, 0, 0));
    EXPECT_EQ(watch.icon(), icon_words(icon_frames[0]));
    EXPECT_NE(watch.icon(), shown) << "the sheets differ";
    icon_animate();
    EXPECT_EQ(watch.changes(), per_set);
    EXPECT_EQ(watch.icon(), icon_words(icon_frames[1]));

    // The same directory again, then one that has no layout: nothing is set, read or rebuilt.
    const std::vector<unsigned long> kept = watch.icon();
    set_icon_calls = 0;
    EXPECT_TRUE(assets_locate(second.path().c_str()));
    EXPECT_FALSE(assets_locate((second / "none").c_str()));
    fake_ticks = 400;
    icon_animate();
    EXPECT_EQ(set_icon_calls, 0);
    EXPECT_EQ(watch.changes(), 0);
    EXPECT_EQ(watch.icon(), kept);
    fake_clock = false;
    SDL_Quit();
}

} // namespace
