// Locating the game data directory and loading its images, on real folders under /tmp.
#include "app/assets.h"
#include "app/icon.h"
#include "support/asset_dir.h"
#include "support/bmp_write.h"

#include <SDL.h>
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>

namespace {

int bmp_loads = 0; // calls of SDL's BMP loader

} // namespace

// Stands in for SDL's BMP loader to count its calls: an image the program refuses from its header
// must never reach the loader, which allocates for whatever size a header declares.
extern "C" SDL_Surface* SDL_LoadBMP_RW(SDL_RWops* src, int freesrc) {
    using Loader = SDL_Surface* (*)(SDL_RWops*, int);
    static const auto real = reinterpret_cast<Loader>(dlsym(RTLD_NEXT, "SDL_LoadBMP_RW"));
    ++bmp_loads;
    return real(src, freesrc);
}

namespace {

using assetdir::TempDir;

// A loadable image whose width tells it apart from the others in a test.
bmp::Image marked(std::uint32_t width) {
    return assetdir::sheet(width, 2, 24);
}

int image_width(const char* name) {
    SDL_Surface* image = image_load(name);
    int w = image->w;
    SDL_FreeSurface(image);
    return w;
}

std::string base_text() {
    return asset_base == nullptr ? std::string("(none)") : std::string(asset_base);
}

TEST(AssetPaths, ArePrintedWithoutLimitOrReinterpretation) {
    const std::string long_name(5000, 'n');
    struct Case {
        const char* prefix;
        bool ogph;
        std::string name;
        const char* ext;
        std::string expected;
    } cases[] = {
        {"g/data/", false, "MyChar", "bmp", "g/data/MyChar.bmp"},
        {"g/data/base/", true, "MyChar", "pbm", "g/data/base/ogph/MyChar.pbm"},
        {"/data/", false, "a%s%n%%", "bmp", "/data/a%s%n%%.bmp"},
        {"g//data/", false, long_name, "pbm", "g//data/" + long_name + ".pbm"},
    };
    for (const Case& c : cases) {
        char* path = asset_image_path(c.prefix, c.ogph, c.name.c_str(), c.ext);
        EXPECT_EQ(path, c.expected);
        std::free(path);
    }
}

// The probe paths and the prefixes cut from them, for bases no test can create (the root) or that
// hold characters printf would act on.
TEST(AssetPaths, ProbesJoinTheBaseAsWritten) {
    struct Case {
        const char* base;
        std::size_t probe;
        const char* path;
        const char* prefix;
    } cases[] = {
        {"", 0, "/data/TextBox.pbm", "/data/"},
        {"", 1, "/data/TextBox.bmp", "/data/"},
        {"", 2, "/data/base/ogph/TextBox.bmp", "/data/base/"},
        {"g/", 0, "g//data/TextBox.pbm", "g//data/"},
        {"%s%n", 2, "%s%n/data/base/ogph/TextBox.bmp", "%s%n/data/base/"},
    };
    for (const Case& c : cases) {
        const AssetProbe& probe = ASSET_PROBES[c.probe];
        char* path = asset_format(probe.format, c.base);
        EXPECT_STREQ(path, c.path);
        EXPECT_EQ(std::string(path, std::strlen(c.base) + probe.prefix_tail), c.prefix);
        std::free(path);
    }
}

// Which layout a base directory has, and where images are then read from. Each case puts markers
// where it says and an image "Probe" of a distinct width in every folder that could be read.
TEST(AssetsLocate, RecognisesTheTwoLayouts) {
    struct Case {
        const char* what;
        std::vector<std::string> markers;
        bool found;
        const char* prefix_tail; // what follows the base in asset_base
        bool ogph;
    } cases[] = {
        {"plain, .pbm marker", {"data/TextBox.pbm"}, true, "/data/", false},
        {"plain, .bmp marker", {"data/TextBox.bmp"}, true, "/data/", false},
        {"ogph", {"data/base/ogph/TextBox.bmp"}, true, "/data/base/", true},
        {"both: plain wins", {"data/base/ogph/TextBox.bmp", "data/TextBox.bmp"}, true, "/data/", false},
        {"ogph with a .pbm marker only", {"data/base/ogph/TextBox.pbm"}, false, "", false},
        {"plain marker under base/", {"data/base/TextBox.bmp"}, false, "", false},
        {"no marker", {}, false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        for (const std::string& marker : c.markers) {
            ASSERT_TRUE(dir.put_text(marker, "a marker is opened, never read"));
        }
        for (const char* folder : {"data/", "data/base/", "data/base/ogph/"}) {
            ASSERT_TRUE(dir.put(std::string(folder) + "MyChar.bmp", assetdir::sheet(48, 32, 24)));
        }
        ASSERT_TRUE(dir.put("data/Probe.bmp", marked(3)));
        ASSERT_TRUE(dir.put("data/base/Probe.bmp", marked(4)));
        ASSERT_TRUE(dir.put("data/base/ogph/Probe.bmp", marked(5)));

        const std::string before = base_text();
        const bool before_ogph = asset_ogph;
        EXPECT_EQ(assets_locate(dir.path().c_str()), c.found);
        if (c.found) {
            EXPECT_EQ(base_text(), dir.path() + c.prefix_tail);
            EXPECT_EQ(asset_ogph, c.ogph);
            EXPECT_EQ(image_width("Probe"), c.ogph ? 5 : 3);
        } else {
            EXPECT_EQ(base_text(), before);
            EXPECT_EQ(asset_ogph, before_ogph);
        }
    }
}

TEST(AssetsLocate, JoinsABaseEndingInASlashUnchanged) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.put_text("data/TextBox.pbm", ""));
    ASSERT_TRUE(dir.put("data/MyChar.bmp", assetdir::sheet(48, 32, 8)));
    ASSERT_TRUE(dir.put("data/Probe.pbm", marked(7)));

    const std::string base = dir.path() + "/";
    ASSERT_TRUE(assets_locate(base.c_str()));
    EXPECT_EQ(base_text(), dir.path() + "//data/");
    EXPECT_FALSE(asset_ogph);
    EXPECT_EQ(image_width("Probe"), 7);
}

// Only regular files count: a folder named like the marker is no marker, and a FIFO named like it
// would block the probe for good (the alarm ends a test that hangs).
TEST(AssetsLocate, ProbesOnlyRegularFiles) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.put("data/base/ogph/MyChar.bmp", assetdir::sheet(48, 32, 24)));
    ASSERT_EQ(::mkdir((dir / "data/TextBox.pbm").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((dir / "data/TextBox.bmp").c_str(), 0644), 0);
    ASSERT_TRUE(dir.put_text("data/base/ogph/TextBox.bmp", ""));

    ::alarm(20);
    EXPECT_TRUE(assets_locate(dir.path().c_str()));
    ::alarm(0);
    EXPECT_EQ(base_text(), dir.path() + "/data/base/");
    EXPECT_TRUE(asset_ogph);
}

// Sheet pixel (0, 16), the top-left pixel of frame 0, as the frame holds it.
std::uint32_t frame0_corner() {
    const SDL_Surface* frame = icon_frames[0];
    return *static_cast<const std::uint32_t*>(frame->pixels);
}

// A sheet whose frame 0 starts with the given colour (sheet pixel (0, 16)).
bmp::Image corner_sheet(std::uint32_t colour) {
    bmp::Image image = assetdir::sheet(48, 32, 24);
    image.pixels[16 * 48] = colour;
    return image;
}

TEST(AssetsLocate, RebuildsTheIconOnlyForANewPrefix) {
    TempDir first, second;
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_TRUE(first.put_text("data/TextBox.bmp", ""));
    ASSERT_TRUE(first.put("data/MyChar.bmp", corner_sheet(0x112233)));
    ASSERT_TRUE(second.put_text("data/base/ogph/TextBox.bmp", ""));
    ASSERT_TRUE(second.put("data/base/ogph/MyChar.bmp", corner_sheet(0x445566)));

    ASSERT_TRUE(assets_locate(first.path().c_str()));
    ASSERT_NE(icon_frames[0], nullptr);
    EXPECT_EQ(frame0_corner(), 0x112233u);

    // The same prefix again: true, and the changed sheet on disk is not read.
    ASSERT_TRUE(first.put("data/MyChar.bmp", corner_sheet(0x778899)));
    const char* kept = asset_base;
    EXPECT_TRUE(assets_locate(first.path().c_str()));
    EXPECT_EQ(asset_base, kept);
    EXPECT_EQ(frame0_corner(), 0x112233u);

    // The same folder spelt differently is another prefix, character for character.
    const std::string slashed = first.path() + "/";
    EXPECT_TRUE(assets_locate(slashed.c_str()));
    EXPECT_EQ(base_text(), first.path() + "//data/");
    EXPECT_EQ(frame0_corner(), 0x778899u);

    EXPECT_TRUE(assets_locate(second.path().c_str()));
    EXPECT_EQ(base_text(), second.path() + "/data/base/");
    EXPECT_TRUE(asset_ogph);
    EXPECT_EQ(frame0_corner(), 0x445566u);

    // A failed locate keeps the prefix, the flag and the frames.
    SDL_Surface* frames[3] = {icon_frames[0], icon_frames[1], icon_frames[2]};
    EXPECT_FALSE(assets_locate((first.path() + "/nowhere").c_str()));
    EXPECT_EQ(base_text(), second.path() + "/data/base/");
    EXPECT_TRUE(asset_ogph);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(icon_frames[i], frames[i]);
    }
    EXPECT_EQ(frame0_corner(), 0x445566u);
}

// Each case writes "Probe.bmp" and "Probe.pbm" (either may be left out) into a located folder.
TEST(ImageLoad, TriesBmpThenPbmAndPassesOverWhatIsNoUsableImage) {
    enum Kind { ABSENT, IMAGE, TEXT, EMPTY, TRUNCATED, FOLDER, FIFO, LIMIT_HEADER };
    struct Case {
        const char* what;
        Kind bmp_file;
        int loader_calls; // expected calls of SDL's loader
    } cases[] = {
        {".bmp present", IMAGE, 1},
        {".bmp missing: .pbm holds BMP data", ABSENT, 1},
        {".bmp is text", TEXT, 1},
        {".bmp is empty", EMPTY, 1},
        {".bmp is cut short inside its pixels", TRUNCATED, 2},
        {".bmp is a folder", FOLDER, 1},
        {".bmp is a FIFO", FIFO, 1},
        {".bmp declares 8192x1", LIMIT_HEADER, 1},
    };
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.put_text("data/TextBox.pbm", ""));
    ASSERT_TRUE(dir.put("data/MyChar.bmp", assetdir::sheet(48, 32, 24)));
    ASSERT_TRUE(assets_locate(dir.path().c_str()));
    ASSERT_TRUE(dir.put("data/Probe.pbm", marked(9)));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bmp_path = dir / "data/Probe.bmp";
        std::filesystem::remove_all(bmp_path);
        std::vector<std::uint8_t> truncated = bmp::encode(marked(6));
        truncated.resize(truncated.size() - 4);
        switch (c.bmp_file) {
        case ABSENT:
            break;
        case IMAGE:
            ASSERT_TRUE(dir.put("data/Probe.bmp", marked(6)));
            break;
        case TEXT:
            ASSERT_TRUE(dir.put_text("data/Probe.bmp", "not a bitmap, just some text"));
            break;
        case EMPTY:
            ASSERT_TRUE(dir.put_text("data/Probe.bmp", ""));
            break;
        case TRUNCATED:
            ASSERT_TRUE(dir.put("data/Probe.bmp", truncated));
            break;
        case FOLDER:
            ASSERT_EQ(::mkdir(bmp_path.c_str(), 0755), 0);
            break;
        case FIFO:
            ASSERT_EQ(::mkfifo(bmp_path.c_str(), 0644), 0);
            break;
        case LIMIT_HEADER:
            ASSERT_TRUE(dir.put("data/Probe.bmp", bmp::header_only(8192, 1, 8)));
            break;
        }
        bmp_loads = 0;
        ::alarm(20);
        EXPECT_EQ(image_width("Probe"), c.bmp_file == IMAGE ? 6 : 9);
        ::alarm(0);
        EXPECT_EQ(bmp_loads, c.loader_calls);
    }
}

TEST(ImageLoad, ReadsEveryDepthAndRowOrder) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.put_text("data/TextBox.pbm", ""));
    ASSERT_TRUE(dir.put("data/MyChar.bmp", assetdir::sheet(48, 32, 24)));
    ASSERT_TRUE(assets_locate(dir.path().c_str()));
    for (std::uint16_t bits : std::initializer_list<std::uint16_t>{1, 4, 8, 24, 32}) {
        for (bool top_down : {false, true}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, top_down " << top_down);
            const bmp::Image image = assetdir::sheet(5, 3, bits, 1, top_down);
            ASSERT_TRUE(dir.put("data/Depth.pbm", image));
            SDL_Surface* s = image_load("Depth");
            ASSERT_EQ(s->w, 5);
            ASSERT_EQ(s->h, 3);
            for (std::uint32_t y = 0; y < 3; ++y) {
                for (std::uint32_t x = 0; x < 5; ++x) {
                    std::uint32_t value = 0;
                    std::memcpy(&value,
                                static_cast<std::uint8_t*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel,
                                s->format->BytesPerPixel);
                    Uint8 r = 0, g = 0, b = 0;
                    SDL_GetRGB(value, s->format, &r, &g, &b);
                    EXPECT_EQ(static_cast<std::uint32_t>(r << 16 | g << 8 | b), assetdir::colour_at(image, x, y))
                        << "at " << x << "," << y;
                }
            }
            SDL_FreeSurface(s);
        }
    }
}

// A 54-byte file declaring 30000x30000 at 32 bits would make SDL's loader allocate and clear 3.4 GB
// before it fails. It is refused from its header: the loader only sees the .pbm that follows. The
// child runs under an address-space limit, so that a broken check fails the test instead of
// taking the machine's memory (AddressSanitizer reserves more address space than any such limit).
void limit_address_space() {
#if !defined(__SANITIZE_ADDRESS__)
    const rlimit limit = {.rlim_cur = rlim_t{1} << 30, .rlim_max = rlim_t{1} << 30};
    ::setrlimit(RLIMIT_AS, &limit);
#endif
}

TEST(ImageLoadDeathTest, RefusesAHugeDeclaredSizeBeforeLoading) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.put_text("data/TextBox.pbm", ""));
    ASSERT_TRUE(dir.put("data/MyChar.bmp", assetdir::sheet(48, 32, 24)));
    ASSERT_TRUE(dir.put("data/Probe.bmp", bmp::header_only(30000, 30000, 32)));
    ASSERT_TRUE(dir.put("data/Probe.pbm", marked(9)));
    ASSERT_TRUE(assets_locate(dir.path().c_str()));
    EXPECT_EXIT(
        {
            limit_address_space();
            bmp_loads = 0;
            const int width = image_width("Probe");
            std::fprintf(stderr, "width %d, loader calls %d\n", width, bmp_loads);
            std::_Exit(width == 9 && bmp_loads == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "width 9, loader calls 1");
}

// The size a header declares decides before any loader sees the file.
TEST(ImageLoad, HeaderCheckRefusesSizesThatCannotBeDoubled) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool usable;
    } cases[] = {
        {"48x32", bmp::header_only(48, 32, 24), true},
        {"largest: 8191x32767", bmp::header_only(8191, 32767, 32), true},
        {"8192 wide", bmp::header_only(8192, 1, 1), false},
        {"32768 high", bmp::header_only(1, 32768, 8), false},
        {"top-down 32767 high", bmp::header_only(1, -32767, 8), true},
        {"top-down 32768 high", bmp::header_only(1, -32768, 8), false},
        {"top-down, most negative height", bmp::header_only(1, INT32_MIN, 8), false},
        {"negative width", bmp::header_only(-1, 1, 24), false},
        {"30000x30000", bmp::header_only(30000, 30000, 32), false},
        {"core header 8191x32767", bmp::core_header_only(8191, 32767, 24), true},
        {"core header 8192 wide", bmp::core_header_only(8192, 1, 24), false},
        {"core header 65535 high", bmp::core_header_only(1, 65535, 24), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bmp_header_usable(c.bytes.data(), c.bytes.size()), c.usable) << c.what;
    }

    // Later header versions keep the 32-bit sizes where the 40-byte header has them.
    for (std::uint8_t info_size : std::initializer_list<std::uint8_t>{40, 52, 56, 64, 108, 124}) {
        std::vector<std::uint8_t> bytes = bmp::header_only(9000, 1, 8);
        bytes[14] = info_size;
        EXPECT_FALSE(bmp_header_usable(bytes.data(), bytes.size())) << int{info_size};
        bytes = bmp::header_only(90, 1, 8);
        bytes[14] = info_size;
        EXPECT_TRUE(bmp_header_usable(bytes.data(), bytes.size())) << int{info_size};
    }
    // Headers the check cannot read, data that is no BMP and data cut short are no image.
    std::vector<std::uint8_t> bytes = bmp::header_only(1, 1, 24);
    for (std::uint8_t info_size : std::initializer_list<std::uint8_t>{0, 11, 13, 16, 39}) {
        bytes[14] = info_size;
        EXPECT_FALSE(bmp_header_usable(bytes.data(), bytes.size())) << int{info_size};
    }
    bytes = bmp::header_only(1, 1, 24);
    bytes[1] = 'A';
    EXPECT_FALSE(bmp_header_usable(bytes.data(), bytes.size()));
    bytes = bmp::header_only(1, 1, 24);
    EXPECT_FALSE(bmp_header_usable(bytes.data(), 25));
    bytes = bmp::core_header_only(1, 1, 24);
    EXPECT_TRUE(bmp_header_usable(bytes.data(), 22));
    EXPECT_FALSE(bmp_header_usable(bytes.data(), 21));
}

// The last path tried is the whole message: printf directives in it are shown as they are.
TEST(ImageLoadDeathTest, NamesTheMissingPbmPathVerbatim) {
    TempDir dir("velmora-assets-50%s%n%%");
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.put_text("data/TextBox.bmp", ""));
    ASSERT_TRUE(dir.put_text("data/MyChar.bmp", "no bitmap"));
    const std::string expected = dir.path() + "/data/MyChar.pbm\n";
    EXPECT_EXIT(
        {
            ::unsetenv("DISPLAY"); // no error box to wait for
            assets_locate(dir.path().c_str());
        },
        testing::ExitedWithCode(255), testing::Eq(expected));
}

TEST(ImageLoadDeathTest, EndsWithAReasonBeforeAnyLocate) {
    // A fresh process, so that no earlier test has located a directory.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::unsetenv("DISPLAY");
            if (asset_base != nullptr) {
                std::_Exit(3);
            }
            image_load("MyChar");
        },
        testing::ExitedWithCode(255), testing::HasSubstr("\"MyChar\": no game data directory has been located"));
}

} // namespace
