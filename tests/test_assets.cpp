// Locating the game data directory and loading its images, on real folders under /tmp.
#include "app/assets.h"
#include "app/icon.h"
#include "support/asset_dir.h"
#include "support/bmp_write.h"
#include "support/resident.h"
#include "support/surface_pixel.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>

namespace {

int bmp_loads = 0; // calls of SDL's BMP loader

// A file rewritten on disk at the moment SDL's loader starts: the path and its new content.
std::string rewrite_path;
std::vector<std::uint8_t> rewrite_bytes;

// A file renamed over a path around the program's open of it: before the open (or once the program
// has looked the path up with stat, if that comes first), so that the open finds the new file; or
// right after the open, so that the descriptor holds the old file while the path names the new one.
// This is the race of a file swapped by another process, made deterministic.
std::string race_path;
std::string race_with;
bool race_after_open = false;

void race_swap(const char* path) {
    if (!race_path.empty() && path != nullptr && race_path == path) {
        std::rename(race_with.c_str(), race_path.c_str());
        race_path.clear();
    }
}

// A file cut short while the program reads it: right before the first read from a descriptor of
// shrink_path, the file is truncated to shrink_size bytes.
std::string shrink_path;
off_t shrink_size = 0;

bool names(int fd, const std::string& path) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    return n > 0 && path == std::string(target, static_cast<std::size_t>(n));
}

template <typename F> F next_definition(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

// Stands in for SDL's BMP loader to count its calls: an image the program refuses from its header
// must never reach the loader, which allocates for whatever size a header declares.
extern "C" SDL_Surface* SDL_LoadBMP_RW(SDL_RWops* src, int freesrc) {
    static const auto real = next_definition<SDL_Surface* (*)(SDL_RWops*, int)>("SDL_LoadBMP_RW");
    ++bmp_loads;
    if (!rewrite_path.empty()) {
        bmp::write_file(rewrite_path, rewrite_bytes);
        rewrite_path.clear();
    }
    return real(src, freesrc);
}

// The program's own calls of these bind to the definitions here, which forward to the C library's.
extern "C" int stat(const char* path, struct stat* info) noexcept {
    static const auto real = next_definition<int (*)(const char*, struct stat*)>("stat");
    const int result = real(path, info);
    if (!race_after_open) {
        race_swap(path);
    }
    return result;
}

extern "C" int open(const char* path, int flags, ...) {
    static const auto real = next_definition<int (*)(const char*, int, ...)>("open");
    if (!race_after_open) {
        race_swap(path);
    }
    mode_t mode = 0;
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
        std::va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    const int fd = real(path, flags, mode);
    if (race_after_open) {
        race_swap(path);
    }
    return fd;
}

extern "C" ssize_t read(int fd, void* into, size_t count) {
    static const auto real = next_definition<ssize_t (*)(int, void*, size_t)>("read");
    if (!shrink_path.empty() && names(fd, shrink_path)) {
        if (::truncate(shrink_path.c_str(), shrink_size) == 0) {
            shrink_path.clear();
        }
    }
    return real(fd, into, count);
}

extern "C" std::FILE* fopen(const char* path, const char* mode) {
    static const auto real = next_definition<std::FILE* (*)(const char*, const char*)>("fopen");
    if (!race_after_open) {
        race_swap(path);
    }
    return real(path, mode);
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
        truncated.erase(truncated.end() - 4, truncated.end());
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
                    Uint8 r = 0, g = 0, b = 0;
                    SDL_GetRGB(surface_pixel::value_at(s, static_cast<int>(x), static_cast<int>(y)), s->format, &r, &g,
                               &b);
                    EXPECT_EQ(static_cast<std::uint32_t>(r << 16 | g << 8 | b), assetdir::colour_at(image, x, y))
                        << "at " << x << "," << y;
                }
            }
            SDL_FreeSurface(s);
        }
    }
}

// What a load would cost is decided from the file's own bytes before SDL's loader sees them: the
// loader allocates and clears whatever size a header declares before it finds the file short. Each
// case is a MyChar.bmp that must be passed over for the .pbm without the loader seeing it, and
// without reading a file larger than the budget. Each runs in a child process under an
// address-space limit, so that a broken check fails the test instead of taking the machine's
// memory (AddressSanitizer reserves more address space than any such limit).
void limit_address_space() {
#if !defined(__SANITIZE_ADDRESS__)
    const rlimit limit = {.rlim_cur = rlim_t{1} << 30, .rlim_max = rlim_t{1} << 30};
    ::setrlimit(RLIMIT_AS, &limit);
#endif
}

// A sparse file of `size` bytes that starts with `head`: it takes no room on disk, but every byte of
// it reads as a byte of data (0 past the head).
bool put_sparse(const std::string& path, const std::vector<std::uint8_t>& head, off_t size) {
    return bmp::write_file(path, head) && ::truncate(path.c_str(), size) == 0;
}

TEST(ImageLoadDeathTest, RefusesWhatWouldExceedTheBudgetBeforeReadingOrLoading) {
    constexpr off_t GIB = off_t{1} << 30;
    std::vector<std::uint8_t> short_body = bmp::header_only(4096, 4096, 32);
    short_body.resize(short_body.size() + 4096, 0x5A);
    constexpr auto BUDGET = static_cast<off_t>(IMAGE_MEMORY_BUDGET);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> head;
        off_t sparse_size; // 0: the file is just the head
        bool read;         // the file is within the read limit, so it is read before it is refused
    } cases[] = {
        {"54 bytes declaring 30000x30000 at 32 bits", bmp::header_only(30000, 30000, 32), 0, false},
        {"54 bytes declaring 8191x32767 at 32 bits (1 GB, within the old size limits)",
         bmp::header_only(8191, 32767, 32), 0, false},
        {"4096x4096 at 32 bits declared, 4 kB of pixels", short_body, 0, false},
        {"a sparse 1 GB file declaring 8191x32767 at 32 bits", bmp::header_only(8191, 32767, 32), GIB, false},
        {"a 48x32 sheet at the start of a sparse 1 GB file", bmp::encode(assetdir::sheet(48, 32, 24)), GIB, false},
        // Small enough to be mapped under the address-space limit: only the read limit keeps it unread.
        {"a 48x32 sheet at the start of a sparse file one byte larger than the budget",
         bmp::encode(assetdir::sheet(48, 32, 24)), BUDGET + 1, false},
        {"a 48x32 sheet at the start of a sparse file of the budget: the sheet fits it, the file with it not",
         bmp::encode(assetdir::sheet(48, 32, 24)), BUDGET, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        ASSERT_TRUE(dir.put_text("data/TextBox.pbm", ""));
        ASSERT_TRUE(dir.put("data/MyChar.bmp", assetdir::sheet(48, 32, 24)));
        ASSERT_TRUE(dir.put("data/Probe.bmp", c.head));
        if (c.sparse_size != 0) {
            ASSERT_TRUE(put_sparse(dir / "data/Probe.bmp", c.head, c.sparse_size));
        }
        ASSERT_TRUE(dir.put("data/Probe.pbm", marked(9)));
        ASSERT_TRUE(assets_locate(dir.path().c_str()));
        // A file that is read costs its size (and its shadow memory in the sanitizer build).
        const long growth_limit_kb = c.read ? static_cast<long>(IMAGE_MEMORY_BUDGET / 1024) + 32 * 1024 : 16 * 1024;
        EXPECT_EXIT(
            {
                limit_address_space();
                const long before_kb = resident_kb();
                bmp_loads = 0;
                const int width = image_width("Probe");
                rusage usage{};
                ::getrusage(RUSAGE_SELF, &usage);
                const long growth_kb = usage.ru_maxrss - before_kb;
                const bool within = growth_kb < growth_limit_kb;
                std::fprintf(stderr, "width %d, loader calls %d, peak growth %s\n", width, bmp_loads,
                             within ? "within its limit" : std::to_string(growth_kb).append(" kB").c_str());
                std::_Exit(width == 9 && bmp_loads == 1 && within ? 0 : 1);
            },
            testing::ExitedWithCode(0), "width 9, loader calls 1, peak growth within its limit");
    }
}

// A file rewritten between the check of its header and its decoding must not get past the check:
// what is decoded is the bytes that were checked, not what the file holds by then.
TEST(ImageLoadDeathTest, DecodesTheBytesItChecked) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.put_text("data/TextBox.pbm", ""));
    ASSERT_TRUE(dir.put("data/MyChar.bmp", assetdir::sheet(48, 32, 24)));
    ASSERT_TRUE(dir.put("data/Probe.bmp", marked(6)));
    ASSERT_TRUE(dir.put("data/Probe.pbm", marked(9)));
    ASSERT_TRUE(assets_locate(dir.path().c_str()));
    EXPECT_EXIT(
        {
            limit_address_space();
            bmp_loads = 0;
            rewrite_path = dir / "data/Probe.bmp";
            rewrite_bytes = bmp::header_only(8191, 32767, 32);
            const int width = image_width("Probe");
            std::fprintf(stderr, "width %d, loader calls %d, rewritten %d\n", width, bmp_loads,
                         rewrite_path.empty() ? 1 : 0);
            std::_Exit(width == 6 && bmp_loads == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "width 6, loader calls 1, rewritten 1");
}

// A file cut short while it is read gives what it then holds: the read that finds the new end
// returns nothing, and the reading stops there. Here the bytes left are a whole image, which loads.
// (The alarm ends a child whose reading never stops.)
TEST(ImageLoadDeathTest, AFileCutShortWhileItIsReadGivesWhatItThenHolds) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.put_text("data/TextBox.pbm", ""));
    ASSERT_TRUE(dir.put("data/MyChar.bmp", assetdir::sheet(48, 32, 24)));
    const std::vector<std::uint8_t> image = bmp::encode(marked(6));
    std::vector<std::uint8_t> longer = image;
    longer.resize(image.size() + 4096, 0x5A);
    ASSERT_TRUE(dir.put("data/Probe.bmp", longer));
    ASSERT_TRUE(dir.put("data/Probe.pbm", marked(9)));
    ASSERT_TRUE(assets_locate(dir.path().c_str()));
    EXPECT_EXIT(
        {
            ::alarm(20);
            shrink_path = dir / "data/Probe.bmp";
            shrink_size = static_cast<off_t>(image.size());
            bmp_loads = 0;
            const int width = image_width("Probe");
            std::fprintf(stderr, "width %d, loader calls %d, cut %d\n", width, bmp_loads, shrink_path.empty() ? 1 : 0);
            std::_Exit(width == 6 && bmp_loads == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "width 6, loader calls 1, cut 1");
}

// A FIFO that takes the place of a file between the program's look at its path and its open must
// neither block the program nor be taken for the file: the marker probe passes over it to the next
// layout, and image_load to the .pbm. So must a FIFO that the program has opened while a regular file
// takes its place: what counts is the file opened, not what the path names by then. (The alarm ends
// a test that hangs.)
TEST(AssetsRace, AFifoSwappedInOrOutAroundTheOpenIsPassedOver) {
    struct Case {
        const char* what;
        const char* swapped; // relative path the race is run on
        bool fifo_opened;    // the path is a FIFO when opened, and a regular file right after
        bool locate_ogph;    // the layout the probe must settle on
        int width;           // of image "Probe"
    } cases[] = {
        {"the plain layout's marker", "data/TextBox.pbm", false, true, 5},
        {"an image", "data/Probe.bmp", false, false, 9},
        {"the plain layout's marker, a FIFO when opened", "data/TextBox.pbm", true, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        ASSERT_TRUE(dir.put_text("data/TextBox.pbm", ""));
        ASSERT_TRUE(dir.put_text("data/base/ogph/TextBox.bmp", ""));
        for (const char* folder : {"data/", "data/base/ogph/"}) {
            ASSERT_TRUE(dir.put(std::string(folder) + "MyChar.bmp", assetdir::sheet(48, 32, 24)));
        }
        ASSERT_TRUE(dir.put("data/Probe.bmp", marked(6)));
        ASSERT_TRUE(dir.put("data/Probe.pbm", marked(9)));
        ASSERT_TRUE(dir.put("data/base/ogph/Probe.bmp", marked(5)));
        if (c.fifo_opened) {
            ASSERT_TRUE(dir.put_text("regular", ""));
            ASSERT_EQ(::unlink((dir / c.swapped).c_str()), 0);
            ASSERT_EQ(::mkfifo((dir / c.swapped).c_str(), 0644), 0);
            race_with = dir / "regular";
        } else {
            ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
            race_with = dir / "fifo";
        }
        race_after_open = c.fifo_opened;
        race_path = dir / c.swapped;

        ::alarm(20);
        EXPECT_TRUE(assets_locate(dir.path().c_str()));
        EXPECT_EQ(asset_ogph, c.locate_ogph);
        EXPECT_EQ(image_width("Probe"), c.width);
        ::alarm(0);
        EXPECT_TRUE(race_path.empty()) << "the program never opened " << c.swapped;
        race_path.clear();
        race_after_open = false;
    }
}

// The size and depth a header declares decide before any loader sees the file.
TEST(ImageLoad, HeaderCheckRefusesSizesThatCannotBeDoubledOrExceedTheBudget) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool usable;
    } cases[] = {
        {"48x32", bmp::header_only(48, 32, 24), true},
        {"8191x32767 at 32 bits: beyond the memory budget", bmp::header_only(8191, 32767, 32), false},
        {"widest: 8191x1 at 32 bits", bmp::header_only(8191, 1, 32), true},
        {"a real sheet: 2048x2048 at 32 bits", bmp::header_only(2048, 2048, 32), true},
        {"at the budget: 2048x2730 at 32 bits", bmp::header_only(2048, 2730, 32), true},
        {"past the budget: 2048x2731 at 32 bits", bmp::header_only(2048, 2731, 32), false},
        {"at the budget: 2730x2731 at 24 bits", bmp::header_only(2730, 2731, 24), true},
        {"past the budget: 2730x2732 at 24 bits", bmp::header_only(2730, 2732, 24), false},
        {"at the budget: 4096x5461 at 8 bits", bmp::header_only(4096, 5461, 8), true},
        {"exactly the budget: 2729x8192 at 8 bits", bmp::header_only(2729, 8192, 8), true},
        {"past the budget: 4096x5462 at 8 bits", bmp::header_only(4096, 5462, 8), false},
        {"1 bit a pixel decodes to a byte a pixel: 4096x5462", bmp::header_only(4096, 5462, 1), false},
        {"no depth", bmp::header_only(1, 1, 0), false},
        {"33 bits a pixel", bmp::header_only(1, 1, 33), false},
        {"64 bits a pixel", bmp::header_only(1, 1, 64), false},
        {"8192 wide", bmp::header_only(8192, 1, 1), false},
        {"32768 high", bmp::header_only(1, 32768, 8), false},
        {"top-down 32767 high", bmp::header_only(1, -32767, 8), true},
        {"top-down 32768 high", bmp::header_only(1, -32768, 8), false},
        {"top-down, most negative height", bmp::header_only(1, INT32_MIN, 8), false},
        {"negative width", bmp::header_only(-1, 1, 24), false},
        {"30000x30000", bmp::header_only(30000, 30000, 32), false},
        {"core header 8191x32767: beyond the budget", bmp::core_header_only(8191, 32767, 24), false},
        {"core header 2048x2048", bmp::core_header_only(2048, 2048, 24), true},
        {"core header 4096x5461 at 24 bits: past the budget (at 1 bit it would fit)",
         bmp::core_header_only(4096, 5461, 24), false},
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
    // The depth is the last field read: 30 bytes of an information header, 26 of a core header.
    bytes = bmp::header_only(1, 1, 24);
    EXPECT_TRUE(bmp_header_usable(bytes.data(), 30));
    EXPECT_FALSE(bmp_header_usable(bytes.data(), 29));
    bytes = bmp::core_header_only(1, 1, 24);
    EXPECT_TRUE(bmp_header_usable(bytes.data(), 26));
    EXPECT_FALSE(bmp_header_usable(bytes.data(), 25));
}

// The peak of a load is the larger of its two stages: the file and its decoding, then the sheet, its
// copy and the doubled sheet of the icon.
TEST(ImageLoad, CostIsTheLargerStageOfDecodingAndTheIcon) {
    constexpr std::uint64_t MIB = std::uint64_t{1} << 20;
    struct Case {
        std::uint64_t width, height;
        std::uint32_t bits;
        std::uint64_t file_bytes;
        std::uint64_t cost;
    } cases[] = {
        // A 16 MiB sheet: decoding takes 16 + 4 x 16 MiB, the icon 16 + 16 + 64 MiB.
        {2048, 2048, 32, 16 * MIB, 96 * MIB},
        // Rows padded to 4 bytes: 3 pixels of 3 bytes take 12 bytes, the doubled 6 pixels 20.
        {3, 1, 24, 0, 2 * 12 + 2 * 20},
        // A file much larger than its pixels: decoding is the larger stage.
        {1, 1, 24, 100 * MIB, 100 * MIB + 16},
        // Palette images decode to a byte a pixel.
        {4, 2, 1, 0, 2 * 8 + 4 * 8},
        {1, 1, 0, 0, UINT64_MAX},
        {1, 1, 40, 0, UINT64_MAX},
        {8192, 1, 8, 0, UINT64_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(image_load_cost(c.width, c.height, c.bits, c.file_bytes), c.cost)
            << c.width << "x" << c.height << " at " << c.bits << " bits, " << c.file_bytes << " bytes";
    }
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
