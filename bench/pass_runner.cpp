// Runs the game's start-up and then a fixed number of loop passes on one setup page, for instruction
// counts under callgrind (bench/run.sh runs it twice with different pass counts and takes the
// difference per pass, which cancels start-up, shader compilation and the font upload).
//
//     pass_runner PAGE PASSES [STEP_US]   PAGE 0..4: intro, name, character, birthday, colour (needs DISPLAY)
//
// The passes run on a virtual clock so that two runs do exactly the same work: SDL_GetTicks (defined
// here, so the program's calls land here) reads a clock that each swap advances by STEP_US
// microseconds (default 500). At the default the program runs at 2000 passes per second, the
// frame-rate figure reads "2000.00" throughout, and a blink cycle (250 ms) is 500 passes, so a
// difference of a multiple of 500 passes holds whole cycles. With 5000 (200 passes per second, as the
// test command's guard runs it) a blink cycle is 50 passes and the figure, "200.00", is recomputed
// every 200 passes, so a difference of 200 passes holds whole cycles and one recomputation.
//
// glDrawArrays is defined here too and passes each call on: the driver's entry points are stubs that
// the GL dispatch library makes at run time, which callgrind cannot name, so without this the draws
// would be an anonymous address in the profile. The forwarding adds a few instructions per draw.
//
// The other GL entry points reach the driver through stubs that callgrind cannot name either. With
// PASS_RUNNER_GL_NAMES set to a file of GL function names (one a line) and PASS_RUNNER_GL_ADDRESSES to
// a file to write, it writes "ADDRESS NAME" for each name the process can resolve, in the form
// callgrind gives an unnamed function (0x and 16 hex digits), so that the profile's calls can be named.
//
// Under callgrind --instr-atstart=no, instrumentation starts after the first two passes (start-up,
// shader compilation and the font upload run at the core's speed); the difference of two run lengths
// is the same either way.
#include "app/app.h"
#include "forms/form.h"
#include "wizard/wizard.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <dlfcn.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

FormItem* const PAGES[5] = {wizard_intro_page, wizard_name_page, wizard_character_page, wizard_birthday_page,
                            wizard_color_page};

unsigned long long step_us = 500;
unsigned long long clock_us = 5000ull * 1000ull; // 5000 ms: 5000 / 125 is even, the blink starts off

using SwapFn = void (*)();
using DrawArraysFn = void (*)(GLenum, GLint, GLsizei);

template <typename Function> Function next_definition(const char* name) {
    const auto function = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    if (function == nullptr) {
        std::fprintf(stderr, "pass_runner: no real %s\n", name);
        std::exit(1);
    }
    return function;
}

void write_gl_addresses() {
    const char* names = std::getenv("PASS_RUNNER_GL_NAMES");
    const char* addresses = std::getenv("PASS_RUNNER_GL_ADDRESSES");
    if (names == nullptr || addresses == nullptr) {
        return;
    }
    std::ifstream in(names);
    FILE* out = std::fopen(addresses, "w");
    if (!in || out == nullptr) {
        std::fprintf(stderr, "pass_runner: cannot read %s or write %s\n", names, addresses);
        std::exit(1);
    }
    for (std::string name; std::getline(in, name);) {
        if (void* address = dlsym(RTLD_DEFAULT, name.c_str())) {
            std::fprintf(out, "0x%016llx %s\n", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)),
                         name.c_str());
        }
    }
    std::fclose(out);
}

} // namespace

extern "C" {

Uint32 SDL_GetTicks() {
    return static_cast<Uint32>(clock_us / 1000ull);
}

void SDL_GL_SwapBuffers() {
    static const SwapFn real = next_definition<SwapFn>("SDL_GL_SwapBuffers");
    real();
    clock_us += step_us;
}

void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    static const DrawArraysFn real = next_definition<DrawArraysFn>("glDrawArrays");
    real(mode, first, count);
}

} // extern "C"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fputs("usage: pass_runner PAGE PASSES [STEP_US]\n", stderr);
        return 1;
    }
    const int page = std::atoi(argv[1]);
    const long passes = std::atol(argv[2]);
    if (argc == 4) {
        step_us = std::strtoull(argv[3], nullptr, 10);
    }
    if (page < 0 || page > 4 || passes < 0 || step_us == 0 || step_us > 1000000) {
        std::fputs("pass_runner: PAGE is 0..4, PASSES not negative, STEP_US 1..1000000\n", stderr);
        return 1;
    }
    app_start();
    write_gl_addresses();
    form_open(PAGES[page]);
    // As if the program had run at this clock's pace for a while: the figure it would have computed.
    app_frame_rate = FrameRate{
        .frames = 0, .tick_base = SDL_GetTicks(), .figure = static_cast<float>(1e6 / static_cast<double>(step_us))};
    for (long i = 0; i < passes; ++i) {
        if (i == 2) {
            CALLGRIND_START_INSTRUMENTATION;
        }
        if (!app_pass()) {
            return 1;
        }
    }
    app_shutdown();
    return 0;
}
