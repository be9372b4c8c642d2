// Passes per second of the game's loop on one setup page, in real time: the figure to set one
// platform or driver against another (it builds for Linux and for Windows alike).
//
//     pass_rate PAGE PASSES      PAGE 0..4: intro, name, character, birthday, colour
//
// Runs the whole start-up, opens the page, runs 50 passes to warm up (shader compilation, the font
// upload), then times PASSES passes and prints "<passes per second> passes/s" on standard output.
#include "app/app.h"
#include "forms/form.h"
#include "wizard/wizard.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    FormItem* const pages[5] = {wizard_intro_page, wizard_name_page, wizard_character_page, wizard_birthday_page,
                                wizard_color_page};
    const int page = argc == 3 ? std::atoi(argv[1]) : -1;
    const long passes = argc == 3 ? std::atol(argv[2]) : 0;
    if (page < 0 || page > 4 || passes <= 0) {
        std::fputs("usage: pass_rate PAGE PASSES (PAGE 0..4, PASSES at least 1)\n", stderr);
        return 1;
    }
    app_start();
    form_open(pages[page]);
    for (int i = 0; i < 50; ++i) {
        if (!app_pass()) {
            return 1;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < passes; ++i) {
        if (!app_pass()) {
            return 1;
        }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.1f passes/s\n", static_cast<double>(passes) / took.count());
    std::fflush(stdout);
    app_shutdown();
    return 0;
}
