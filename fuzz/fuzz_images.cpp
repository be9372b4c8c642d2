// Fuzz target: arbitrary bytes as the character sheet MyChar.bmp of a located game folder, through the
// real image loader and the window icon builder (icon_frames_load, which loads "MyChar" with
// image_load).
//
// Outcomes and how they are told apart without a process per input:
//   - The folder also holds a valid MyChar.pbm, so a .bmp that the loader passes over (no BMP data, a
//     size the program refuses or whose load would exceed its memory budget, a file SDL cannot
//     decode) is not fatal: the icon is then built from
//     the .pbm, and must be the fallback's, pixel for pixel. The product's own header check
//     (bmp_header_usable) and SDL's decoder, run here on the same bytes, say which inputs those are.
//   - A sheet that SDL decodes but the icon builder cannot use (a surface that cannot be made from it)
//     ends in fatal_error, which is a clear fatal error and acceptable. fatal_error is replaced by a
//     recorder (fatal_capture.h) that jumps back here; the message must be clear, and the surfaces the
//     interrupted build had made are released here, as the ended process would have.
//   - Otherwise the icon must be right: three 32x32 frames at 32 bits, each sheet pixel of the second
//     row of cells a 2x2 block; pixels whose sheet value is the transparent key (black as the sheet's
//     format maps it) and pixels beyond the sheet's edge are 0; for sheets without an alpha channel
//     every other pixel holds the sheet pixel's colour (a palette index beyond the colours the file
//     defines has none, and may show as any colour).
// Every surface the build makes (loaded, converted, created) is tracked: after a build only the three
// frames may be left, or the build leaked one. The fatal path with nothing to fall back on, as the
// real process takes it, is covered by tests/test_hostile_images.cpp, one process per case.
//
// Inputs whose header passes the program's check but declares more than 4 million pixels are skipped:
// SDL's decoder allocates and clears the declared size before it finds the file short, and such
// inputs would spend the fuzzing time in memset. tests/test_hostile_images.cpp checks that sizes the
// program refuses are refused before any allocation.
#include "app/assets.h"
#include "app/icon.h"
#include "fatal_capture.h"
#include "support/bmp_write.h"
#include "support/surface_pixel.h"

#include <SDL.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <map>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Surfaces made while the program runs, by the calls below; a surface it frees leaves the list.
bool tracking = false;
std::vector<SDL_Surface*> made_surfaces;

SDL_Surface* track(SDL_Surface* surface) {
    if (tracking && surface != nullptr) {
        made_surfaces.push_back(surface);
    }
    return surface;
}

template <typename F> F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

// The program calls these by name; the definitions of this executable win, and forward to SDL's.
extern "C" SDL_Surface* SDL_LoadBMP_RW(SDL_RWops* stream, int free_stream) {
    static const auto load = real<SDL_Surface* (*)(SDL_RWops*, int)>("SDL_LoadBMP_RW");
    return track(load(stream, free_stream));
}
extern "C" SDL_Surface* SDL_ConvertSurface(SDL_Surface* source, SDL_PixelFormat* format, Uint32 flags) {
    static const auto convert = real<SDL_Surface* (*)(SDL_Surface*, SDL_PixelFormat*, Uint32)>("SDL_ConvertSurface");
    return track(convert(source, format, flags));
}
extern "C" SDL_Surface* SDL_CreateRGBSurface(Uint32 flags, int width, int height, int depth, Uint32 r, Uint32 g,
                                             Uint32 b, Uint32 a) {
    static const auto create =
        real<SDL_Surface* (*)(Uint32, int, int, int, Uint32, Uint32, Uint32, Uint32)>("SDL_CreateRGBSurface");
    return track(create(flags, width, height, depth, r, g, b, a));
}
extern "C" void SDL_FreeSurface(SDL_Surface* surface) {
    static const auto release = real<void (*)(SDL_Surface*)>("SDL_FreeSurface");
    if (tracking) {
        made_surfaces.erase(std::remove(made_surfaces.begin(), made_surfaces.end(), surface), made_surfaces.end());
    }
    release(surface);
}

namespace {

std::string folder;
unsigned long inputs = 0, passed_over = 0, accepted = 0, fatal = 0, skipped = 0;
std::map<std::string, unsigned long> fatal_kinds; // by message, SDL's reason in parentheses left out
std::string sheet_path;
std::vector<std::uint32_t> fallback_frames; // 3 x 32 x 32 words

constexpr std::int64_t PIXELS_LIMIT = std::int64_t{1} << 22;

[[noreturn]] void fail(const char* what, int frame = -1, int x = -1, int y = -1) {
    std::fprintf(stderr, "fuzz_images: %s (frame %d, pixel %d,%d)\n", what, frame, x, y);
    std::abort();
}

std::uint32_t frame_word(int f, int x, int y) {
    const SDL_Surface* frame = icon_frames[f];
    std::uint32_t word = 0;
    std::memcpy(&word, static_cast<const std::uint8_t*>(frame->pixels) + y * frame->pitch + 4 * x, 4);
    return word;
}

void check_frame_shapes() {
    for (int f = 0; f < 3; ++f) {
        const SDL_Surface* frame = icon_frames[f];
        if (frame == nullptr || frame->w != 32 || frame->h != 32 || frame->format->BitsPerPixel != 32) {
            fail("a frame is missing or not 32x32 at 32 bits", f);
        }
    }
    if (icon_shown != nullptr) {
        fail("icon_shown still names a frame of the previous build");
    }
}

std::vector<std::uint32_t> all_frame_words() {
    std::vector<std::uint32_t> words;
    for (int f = 0; f < 3; ++f) {
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                words.push_back(frame_word(f, x, y));
            }
        }
    }
    return words;
}

// The declared pixel count the program's header check reads (0 when it would refuse the file).
std::int64_t declared_pixels(const std::uint8_t* data, std::size_t size) {
    BmpHeader header{};
    if (!bmp_header_usable(data, size) || !bmp_header_read(data, size, header)) {
        return 0;
    }
    return header.width * header.height;
}

bool write_sheet(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(sheet_path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

void check_accepted(SDL_Surface* sheet) {
    SDL_LockSurface(sheet);
    const Uint32 key = SDL_MapRGB(sheet->format, 0, 0, 0);
    for (int f = 0; f < 3; ++f) {
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const std::uint32_t word = frame_word(f, x, y);
                // Every sheet pixel is a 2x2 block.
                if (word != frame_word(f, x & ~1, y & ~1)) {
                    fail("a sheet pixel is not a 2x2 block", f, x, y);
                }
                const int sx = 16 * f + x / 2;
                const int sy = 16 + y / 2;
                if (sx >= sheet->w || sy >= sheet->h) {
                    if (word != 0) {
                        fail("a pixel beyond the sheet is not transparent", f, x, y);
                    }
                    continue;
                }
                const Uint32 value = surface_pixel::value_at(sheet, sx, sy);
                if (value == key) {
                    if (word != 0) {
                        fail("a key-coloured sheet pixel is not transparent", f, x, y);
                    }
                    continue;
                }
                if (sheet->format->Amask != 0) {
                    continue; // blended by its alpha: no exact colour to expect
                }
                if (sheet->format->palette != nullptr &&
                    value >= static_cast<Uint32>(sheet->format->palette->ncolors)) {
                    continue; // an index past the file's palette: the file gives it no colour
                }
                Uint8 r = 0, g = 0, b = 0;
                SDL_GetRGB(value, sheet->format, &r, &g, &b);
                const std::uint32_t rgb = std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b;
                if ((word & 0xFFFFFFu) != rgb) {
                    fail("a sheet pixel lost its colour", f, x, y);
                }
            }
        }
    }
    SDL_UnlockSurface(sheet);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The icon needs SDL's video subsystem, not a window; no fatal error may wait for a box.
    unsetenv("DISPLAY");
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        std::abort();
    }
    const char* shm = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(shm) + "/velmora-fuzz-images-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    folder = pattern;
    const std::string data = folder + "/data";
    if (mkdir(data.c_str(), 0700) != 0) {
        std::abort();
    }
    sheet_path = data + "/MyChar.bmp";
    const std::vector<std::uint8_t> marker = {'B', 'M'};
    bmp::Image fallback{.width = 48, .height = 32, .bits = 24, .palette = {}, .pixels = {}, .top_down = false};
    for (std::uint32_t i = 0; i < 48 * 32; ++i) {
        fallback.pixels.push_back(i % 5 == 0 ? 0u : (i * 2654435761u) & 0xFFFFFFu);
    }
    if (!bmp::write_file(data + "/TextBox.bmp", marker) || !bmp::write(data + "/MyChar.pbm", fallback) ||
        !assets_locate(folder.c_str())) {
        std::abort();
    }
    check_frame_shapes();
    fallback_frames = all_frame_words();
    std::atexit([] {
        std::fprintf(stderr, "fuzz_images: %lu inputs: %lu passed over, %lu icons, %lu fatal errors, %lu skipped\n",
                     inputs, passed_over, accepted, fatal, skipped);
        for (const auto& [kind, count] : fatal_kinds) {
            std::fprintf(stderr, "fuzz_images:   %lu x %s\n", count, kind.c_str());
        }
    });
    return 0;
}

namespace {

bool is_frame(const SDL_Surface* surface) {
    return surface == icon_frames[0] || surface == icon_frames[1] || surface == icon_frames[2];
}

// Runs one icon build; false when it ended in a fatal error.
bool build_icon() {
    std::jmp_buf jump;
    tracking = true;
    made_surfaces.clear();
    if (setjmp(jump) == 0) {
        fatal_jump = &jump;
        icon_frames_load();
        fatal_jump = nullptr;
        tracking = false;
        for (SDL_Surface* s : made_surfaces) {
            if (!is_frame(s)) {
                fail("the icon build left a surface behind");
            }
        }
        return true;
    }
    // The process would have ended here: release what the interrupted build had made.
    tracking = false;
    for (SDL_Surface* s : made_surfaces) {
        if (!is_frame(s)) {
            SDL_FreeSurface(s);
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ++inputs;
    if (declared_pixels(data, size) > PIXELS_LIMIT) {
        ++skipped;
        return 0;
    }
    if (!write_sheet(data, size)) {
        std::abort();
    }
    if (!build_icon()) {
        if (!fatal_message_is_clear(fatal_message)) {
            fail(("an unclear fatal message: " + fatal_message).c_str());
        }
        ++fatal;
        ++fatal_kinds[fatal_message.substr(0, fatal_message.find(" ("))];
        return 0;
    }
    check_frame_shapes();

    // What the loader should have made of it: the program's header check, then SDL's decoder.
    SDL_Surface* sheet = nullptr;
    if (bmp_header_usable(data, size)) {
        sheet = SDL_LoadBMP_RW(SDL_RWFromConstMem(data, static_cast<int>(size)), 1);
    }
    if (sheet == nullptr) {
        if (all_frame_words() != fallback_frames) {
            fail("a sheet that should have been passed over changed the icon");
        }
        ++passed_over;
        return 0;
    }
    ++accepted;
    check_accepted(sheet);
    SDL_FreeSurface(sheet);
    return 0;
}
