// Hostile and unusual character sheets (the files in tests/fixtures/) through the real loader and the
// window icon: each either becomes the icon it stands for, or is passed over, in which case the game
// falls back to MyChar.pbm and, without that, ends with the .pbm path as its error message. None may
// crash, read outside its buffers (run the sanitizer build), or make the loader allocate for a size
// the file only claims.
//
// The expected frames follow from the patterns the fixtures were written from (fixture_sheets.h), not
// from an image decoder, except for the hostile run-length files, whose content is whatever a
// careful decoder makes of them: those are compared with SDL's own decoding of the same file.
#include "app/assets.h"
#include "app/icon.h"
#include "fixtures/fixture_sheets.h"
#include "support/asset_dir.h"
#include "support/bmp_write.h"
#include "support/resident.h"
#include "support/surface_pixel.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string FIXTURES = VELMORA_SOURCE_DIR "/tests/fixtures";

// Frame f's pixel (x, y) as the icon must hold it: the sheet pixel it doubles, 0 where that is black.
using SheetColour = std::function<std::uint32_t(std::uint32_t x, std::uint32_t y)>;

std::string frame_mismatch(const SheetColour& sheet) {
    std::ostringstream out;
    int wrong = 0;
    for (std::uint32_t f = 0; f < 3; ++f) {
        SDL_Surface* frame = icon_frames[f];
        if (frame == nullptr || frame->w != 32 || frame->h != 32 || frame->format->BitsPerPixel != 32) {
            return "frame " + std::to_string(f) + " is missing or not 32x32 at 32 bits";
        }
        for (std::uint32_t y = 0; y < 32; ++y) {
            for (std::uint32_t x = 0; x < 32; ++x) {
                const auto* row = static_cast<const std::uint8_t*>(frame->pixels) + y * frame->pitch;
                std::uint32_t word = 0;
                std::memcpy(&word, row + 4 * x, 4);
                const std::uint32_t want = sheet(16 * f + x / 2, 16 + y / 2);
                // Black must be exactly 0, the frame's colour key; other pixels keep their colour.
                const bool ok = want == 0 ? word == 0 : (word & 0xFFFFFFu) == want;
                if (!ok && wrong++ < 4) {
                    out << " frame " << f << " (" << x << "," << y << ") holds " << std::hex << word << " for " << want
                        << std::dec << ";";
                }
            }
        }
    }
    return wrong == 0 ? "" : std::to_string(wrong) + " pixels differ:" + out.str();
}

SheetColour pattern(const fixture::Sheet& sheet) {
    return [sheet](std::uint32_t x, std::uint32_t y) { return sheet.rgb(x, y); };
}

// The colours SDL itself decodes from a file, as the reference for files whose content is not a
// pattern of ours.
std::optional<std::vector<std::uint32_t>> sdl_decoding(const std::string& path) {
    SDL_Surface* image = SDL_LoadBMP(path.c_str());
    if (image == nullptr) {
        return std::nullopt;
    }
    std::vector<std::uint32_t> colours;
    SDL_LockSurface(image);
    for (int y = 0; y < image->h; ++y) {
        for (int x = 0; x < image->w; ++x) {
            Uint8 r = 0, g = 0, b = 0;
            SDL_GetRGB(surface_pixel::value_at(image, x, y), image->format, &r, &g, &b);
            colours.push_back(std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b);
        }
    }
    SDL_UnlockSurface(image);
    const int width = image->w;
    SDL_FreeSurface(image);
    if (width != static_cast<int>(fixture::SHEET_WIDTH)) {
        return std::nullopt;
    }
    return colours;
}

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A game folder with the marker, the fixture as MyChar.bmp and, when asked, a fallback MyChar.pbm.
struct GameFolder {
    assetdir::TempDir dir{"velmora-hostile"};
    GameFolder(const std::string& fixture_file, const bmp::Image* fallback) {
        EXPECT_TRUE(dir.ok());
        EXPECT_TRUE(dir.put_text("data/TextBox.bmp", "marker"));
        // Written byte for byte, also when empty.
        std::ofstream out(dir / "data/MyChar.bmp", std::ios::binary);
        const std::vector<std::uint8_t> bytes = read_file(fixture_file);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (fallback != nullptr) {
            EXPECT_TRUE(dir.put("data/MyChar.pbm", *fallback));
        }
    }
};

const fixture::Sheet FALLBACK{.bits = 24, .seed = 20, .entries = 0};

bmp::Image fallback_image() {
    bmp::Image image{.width = fixture::SHEET_WIDTH,
                     .height = fixture::SHEET_HEIGHT,
                     .bits = 24,
                     .palette = {},
                     .pixels = {},
                     .top_down = false};
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            image.pixels.push_back(FALLBACK.rgb(x, y));
        }
    }
    return image;
}

// What a child process that ran `body` did: its exit status (-1 when it did not exit normally), what
// it wrote to standard error, and how far its peak resident memory rose above its resident memory
// when it started (measured in the child: a forked child starts with fewer resident pages than its
// parent, as the pages of shared libraries are mapped into it only when it touches them).
struct ChildRun {
    int status;
    std::string err;
    long peak_growth_kb;
};

ChildRun in_child(const std::function<void()>& body) {
    int pipe_fds[2];
    int start_fds[2];
    if (pipe(pipe_fds) != 0) {
        return {-1, "no pipe", 0};
    }
    if (pipe(start_fds) != 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return {-1, "no pipe", 0};
    }
    std::fflush(nullptr);
    // Heap memory that is free but still resident would be reused by the child without showing in
    // its peak.
    ::malloc_trim(0);
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        close(start_fds[0]);
        const long start_kb = resident_kb();
        const bool sent = write(start_fds[1], &start_kb, sizeof start_kb) == static_cast<ssize_t>(sizeof start_kb);
        close(start_fds[1]);
        dup2(pipe_fds[1], 2);
        if (!sent) {
            _exit(99);
        }
        body();
        std::fflush(nullptr);
        _exit(0);
    }
    close(pipe_fds[1]);
    close(start_fds[1]);
    long start_kb = 0;
    if (read(start_fds[0], &start_kb, sizeof start_kb) != static_cast<ssize_t>(sizeof start_kb)) {
        start_kb = 0;
    }
    close(start_fds[0]);
    std::string err;
    char chunk[512];
    for (ssize_t n; (n = read(pipe_fds[0], chunk, sizeof chunk)) > 0;) {
        err.append(chunk, static_cast<std::size_t>(n));
    }
    close(pipe_fds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err, usage.ru_maxrss - start_kb};
}

// Loading a sheet of 48x32 pixels needs a few kilobytes; a loader that trusted a declared size would
// need gigabytes.
constexpr long PEAK_GROWTH_LIMIT_KB = 64 * 1024;

enum class Outcome {
    ICON,        // loads: the icon shows the fixture's pattern
    AS_DECODED,  // loads: the icon shows what a careful decoder makes of the file
    PASSED_OVER, // no image: MyChar.pbm is tried next
    NO_ICON,     // loads, but no icon can be built from it: a fatal error that says so
};

struct Case {
    const char* file;
    Outcome outcome;
    fixture::Sheet sheet; // for ICON
    const char* why;
};

const Case CASES[] = {
    {"huge_100000x100000.bmp", Outcome::PASSED_OVER, {}, "declares 40 GB of pixels: refused before any allocation"},
    {"truncated.bmp", Outcome::PASSED_OVER, {}, "half its pixel rows are missing"},
    {"empty.bmp", Outcome::PASSED_OVER, {}, "a zero-sized file"},
    {"bad_offset.bmp", Outcome::PASSED_OVER, {}, "pixel data said to start past the end of the file"},
    {"negative_width.bmp", Outcome::PASSED_OVER, {}, "width -48"},
    {"rle8_cut_off.bmp", Outcome::PASSED_OVER, {}, "an RLE8 absolute run cut off by the end of the file"},
    {"palette_300.bmp",
     Outcome::ICON,
     {.bits = 8, .seed = 6, .entries = 300},
     "claims (and holds) 300 palette entries: the first 256 are used"},
    {"rle8_overrun.bmp", Outcome::AS_DECODED, {}, "RLE8 runs past rows, a delta past the bitmap, extra rows"},
    {"rle4_overrun.bmp", Outcome::AS_DECODED, {}, "the same in RLE4"},
    {"sheet_1bit.bmp", Outcome::ICON, {.bits = 1, .seed = 2, .entries = 2}, "1 bit a pixel"},
    {"sheet_4bit.bmp", Outcome::ICON, {.bits = 4, .seed = 3, .entries = 16}, "4 bits a pixel"},
    {"sheet_rle8.bmp", Outcome::ICON, {.bits = 8, .seed = 4, .entries = 256}, "RLE8-compressed"},
    {"sheet_rle4.bmp", Outcome::ICON, {.bits = 4, .seed = 5, .entries = 16}, "RLE4-compressed"},
    {"sheet_topdown.bmp", Outcome::ICON, {.bits = 24, .seed = 8, .entries = 0}, "rows stored top row first"},
    {"sheet_os2.bmp", Outcome::ICON, {.bits = 24, .seed = 9, .entries = 0}, "OS/2 core header, 16-bit sizes"},
    {"fuzz_empty_palette.bmp",
     Outcome::NO_ICON,
     {},
     "found by fuzzing: 1 bit, 554 colours claimed, pixel data said to start at 0; SDL loads it but cannot "
     "convert it (\"Empty destination palette\")"},
};

TEST(HostileImages, EachFixtureBecomesItsIconOrIsPassedOver) {
    const bmp::Image fallback = fallback_image();
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.why);
        const std::string path = FIXTURES + "/" + c.file;
        ASSERT_TRUE(std::ifstream(path).good()) << "missing fixture";

        GameFolder folder(path, &fallback);
        // Each folder is new, so locating it rebuilds the icon from its MyChar.
        const ChildRun run = in_child([&] {
            const bool located = assets_locate(folder.dir.path().c_str());
            std::fprintf(stderr, "%s", located ? "" : "not located");
        });
        EXPECT_LT(run.peak_growth_kb, PEAK_GROWTH_LIMIT_KB);
        if (c.outcome == Outcome::NO_ICON) {
            EXPECT_EQ(run.status, 255);
            EXPECT_EQ(run.err.rfind("Cannot build the window icon: ", 0), 0u) << run.err;
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");

        ASSERT_TRUE(assets_locate(folder.dir.path().c_str()));
        switch (c.outcome) {
        case Outcome::ICON:
            EXPECT_EQ(frame_mismatch(pattern(c.sheet)), "");
            break;
        case Outcome::AS_DECODED: {
            const auto decoded = sdl_decoding(path);
            ASSERT_TRUE(decoded.has_value()) << "SDL no longer loads this file; update its outcome";
            EXPECT_EQ(frame_mismatch([&](std::uint32_t x, std::uint32_t y) {
                          return (*decoded)[static_cast<std::size_t>(y) * fixture::SHEET_WIDTH + x];
                      }),
                      "");
            break;
        }
        case Outcome::NO_ICON:
            break;
        case Outcome::PASSED_OVER:
            EXPECT_EQ(frame_mismatch(pattern(FALLBACK)), "") << "the fallback MyChar.pbm should be the icon";
            // With nothing to fall back on, the game ends naming the .pbm path it tried last.
            GameFolder bare(path, nullptr);
            const ChildRun fatal = in_child([&] { assets_locate(bare.dir.path().c_str()); });
            EXPECT_EQ(fatal.status, 255);
            EXPECT_EQ(fatal.err, bare.dir.path() + "/data/MyChar.pbm\n");
            EXPECT_LT(fatal.peak_growth_kb, PEAK_GROWTH_LIMIT_KB);
            break;
        }
    }
}

// Limits the address space of a child to what it has mapped plus `bytes`, so that a load that
// overshoots its budget fails there instead of taking the machine's memory. (AddressSanitizer
// reserves more address space than any such limit: its build runs without one.)
void limit_address_space_growth(std::uint64_t bytes) {
#if !defined(__SANITIZE_ADDRESS__)
    const long mapped_kb = address_space_kb();
    if (mapped_kb > 0) {
        // On a 32-bit machine a limit past what rlim_t holds is past the whole address space: none
        // is needed there.
        const std::uint64_t limit = static_cast<std::uint64_t>(mapped_kb) * 1024 + bytes;
        if (limit < std::numeric_limits<rlim_t>::max()) {
            const rlimit rl = {.rlim_cur = static_cast<rlim_t>(limit), .rlim_max = static_cast<rlim_t>(limit)};
            ::setrlimit(RLIMIT_AS, &rl);
        }
    }
#else
    (void)bytes;
#endif
}

// The budget and what SDL and the C library take beside the surfaces a load accounts for (measured:
// about 1.3 MiB, mostly library pages the load touches first). The sanitizer's shadow memory adds
// an eighth of every byte the load touches.
constexpr long BUDGET_SLACK_KB = 4 * 1024;
#if defined(__SANITIZE_ADDRESS__)
constexpr long BUDGET_PEAK_LIMIT_KB = static_cast<long>(IMAGE_MEMORY_BUDGET / 1024 * 9 / 8) + BUDGET_SLACK_KB;
#else
constexpr long BUDGET_PEAK_LIMIT_KB = static_cast<long>(IMAGE_MEMORY_BUDGET / 1024) + BUDGET_SLACK_KB;
#endif

// The colours of the cells the frames are cut from, kept apart from the (large) sheet they come from.
SheetColour frame_cells(const bmp::Image& sheet) {
    std::vector<std::uint32_t> cells;
    for (std::uint32_t y = 0; y < 32; ++y) {
        for (std::uint32_t x = 0; x < 48; ++x) {
            cells.push_back(assetdir::colour_at(sheet, x, y));
        }
    }
    return [cells](std::uint32_t x, std::uint32_t y) { return cells[static_cast<std::size_t>(y) * 48 + x]; };
}

// Character sheets as large as the memory budget allows still load and become the icon, and the
// peak resident memory of the whole load, icon included, stays within the budget; one row more and
// the sheet is passed over for MyChar.pbm, unread by SDL.
TEST(HostileImages, SheetsAtTheMemoryBudgetLoadWithinIt) {
    struct SheetCase {
        std::uint32_t width, height;
        std::uint16_t bits;
        bool loads;
    } cases[] = {
        {2048, 2048, 32, true}, {2048, 2730, 32, true},  {2730, 2731, 24, true},
        {4096, 5461, 8, true},  {2048, 2731, 32, false}, {4096, 5462, 8, false},
    };
    const bmp::Image fallback = fallback_image();
    for (const SheetCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.bits << " bits");
        assetdir::TempDir dir("velmora-budget");
        ASSERT_TRUE(dir.ok());
        ASSERT_TRUE(dir.put_text("data/TextBox.bmp", "marker"));
        ASSERT_TRUE(dir.put("data/MyChar.pbm", fallback));
        {
            const bmp::Image sheet = assetdir::sheet(c.width, c.height, c.bits);
            ASSERT_TRUE(dir.put("data/MyChar.bmp", sheet));
            if (c.loads) {
                const SheetColour cells = frame_cells(sheet);
                const ChildRun run = in_child([&] {
                    limit_address_space_growth(IMAGE_MEMORY_BUDGET + (std::uint64_t{256} << 20));
                    assets_locate(dir.path().c_str());
                    std::fprintf(stderr, "%s", frame_mismatch(cells).c_str());
                });
                EXPECT_EQ(run.status, 0);
                EXPECT_EQ(run.err, "") << "the icon is not the sheet's";
                EXPECT_LT(run.peak_growth_kb, BUDGET_PEAK_LIMIT_KB);
                std::printf("%ux%u at %u bits: peak %ld kB (budget %lu kB)\n", c.width, c.height, c.bits,
                            run.peak_growth_kb, static_cast<unsigned long>(IMAGE_MEMORY_BUDGET / 1024));
                continue;
            }
        }
        const ChildRun run = in_child([&] {
            limit_address_space_growth(IMAGE_MEMORY_BUDGET + (std::uint64_t{256} << 20));
            assets_locate(dir.path().c_str());
            std::fprintf(stderr, "%s", frame_mismatch(pattern(FALLBACK)).c_str());
        });
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "") << "the fallback MyChar.pbm should be the icon";
        EXPECT_LT(run.peak_growth_kb, PEAK_GROWTH_LIMIT_KB);
    }
}

// Loads follow one another in one process (every newly located folder rebuilds the icon): memory a
// load has given back must not stay with the process and be counted again under the next load. Each
// case locates its folders in turn in one child; the whole child peaks within the budget, and the
// icon is the last sheet's.
TEST(HostileImages, SheetsLoadedInTurnPeakWithinTheBudget) {
    struct SheetSize {
        std::uint32_t width, height;
        std::uint16_t bits;
    };
    const struct {
        const char* what;
        std::vector<SheetSize> sheets;
        int heap_block_max; // > 0: the C library takes blocks up to this size from its heap
    } cases[] = {
        {"the same sheet twice: the first file's memory is not left in the heap",
         {{2048, 2730, 32}, {2048, 2730, 32}},
         0},
        // Once a mapped block of 20 MiB has been freed, the C library takes blocks up to that size
        // from its heap and keeps up to twice that free there; set here as it would have set itself,
        // whatever this process freed before. The smaller sheet's surfaces then stay in the heap, and
        // the next sheet's, being larger, are mapped beside them.
        {"a sheet after a smaller one: the smaller one's surfaces are not left in the heap",
         {{2048, 2048, 32}, {2048, 2730, 32}},
         20 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<assetdir::TempDir>> dirs;
        SheetColour last;
        for (const SheetSize& size : c.sheets) {
            dirs.push_back(std::make_unique<assetdir::TempDir>("velmora-budget"));
            ASSERT_TRUE(dirs.back()->ok());
            ASSERT_TRUE(dirs.back()->put_text("data/TextBox.bmp", "marker"));
            const bmp::Image sheet =
                assetdir::sheet(size.width, size.height, size.bits, static_cast<std::uint32_t>(dirs.size()));
            ASSERT_TRUE(dirs.back()->put("data/MyChar.bmp", sheet));
            last = frame_cells(sheet);
        }
        const ChildRun run = in_child([&] {
            limit_address_space_growth(IMAGE_MEMORY_BUDGET + (std::uint64_t{256} << 20));
            if (c.heap_block_max > 0) {
                ::mallopt(M_MMAP_THRESHOLD, c.heap_block_max);
                ::mallopt(M_TRIM_THRESHOLD, 2 * c.heap_block_max);
            }
            for (const auto& dir : dirs) {
                assets_locate(dir->path().c_str());
            }
            std::fprintf(stderr, "%s", frame_mismatch(last).c_str());
        });
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "") << "the icon is not the last sheet's";
#if !defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer's allocator holds freed memory back on purpose (its quarantine), so what
        // loads in turn peak at is a figure of the normal build.
        EXPECT_LT(run.peak_growth_kb, BUDGET_PEAK_LIMIT_KB);
#endif
        std::printf("%s: peak %ld kB (budget %lu kB)\n", c.what, run.peak_growth_kb,
                    static_cast<unsigned long>(IMAGE_MEMORY_BUDGET / 1024));
    }
}

TEST(HostileImages, AFolderPathHoldingPrintfDirectivesIsUsedAndReportedLiterally) {
    const std::string base = FIXTURES + "/percent%s%n";
    ASSERT_TRUE(assets_locate(base.c_str()));
    ASSERT_NE(asset_base, nullptr);
    EXPECT_EQ(std::string(asset_base), base + "/data/");
    EXPECT_FALSE(asset_ogph);
    EXPECT_EQ(frame_mismatch(pattern({.bits = 24, .seed = 11, .entries = 0})), "");

    // A folder that does not exist, with more directives, is simply not found.
    EXPECT_FALSE(assets_locate((base + "/%n%n%s%s%p").c_str()));
    EXPECT_EQ(std::string(asset_base), base + "/data/");

    const ChildRun run = in_child([] { SDL_FreeSurface(image_load("%s%n%x")); });
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, base + "/data/%s%n%x.pbm\n");
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The icon code needs SDL's video subsystem, not a window; and a fatal error must not wait for an
    // error box to be dismissed.
    unsetenv("DISPLAY");
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    return RUN_ALL_TESTS();
}
