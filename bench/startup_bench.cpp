// Start-up to the first swapped frame and peak resident memory of the game against bare_window, a
// plain SDL 1.2 GL program with the same window. Both run unchanged with first_swap_shim preloaded,
// which reports when the chosen swap returned and ends the process there; the peak resident set comes
// from wait4. Runs come in pairs, bare then game, then game then bare, and so on, each 0.1 s after the
// last one ended, so that a drifting machine biases neither program and neither always follows the
// other's exit (the X server cleans up after each).
//
//     startup_bench [runs] [frames]
//
// runs (default 60) measured runs of each program after 3 unmeasured ones (they fill the driver's
// shader cache); frames (default 1000): a shorter series ends both after that many frames, for the
// resident set of a program that has been drawing for a while. Two more series set the game against
// bare_window with the joystick subsystem and with one textured quad per frame, the parts of the
// difference that the game's design requires. Needs DISPLAY. With STARTUP_BENCH_VERBOSE set, every
// run's figures go to standard error.
#include "stats.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Sample {
    double start_ms; // exec to the return of the first swap
    double rss_mb;   // peak resident set over the whole run
};

long long now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Runs `argv` with the shim preloaded, ending it after `swaps` swaps.
Sample run_once(const std::vector<std::string>& argv, long swaps) {
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    std::vector<std::string> env_text;
    std::string preload = FIRST_SWAP_SHIM;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "LD_PRELOAD=", 11) == 0) {
            preload += std::string(":") + (*e + 11);
        } else if (std::strncmp(*e, "VELMORA_BENCH_", 14) != 0) {
            env_text.emplace_back(*e);
        }
    }
    env_text.push_back("LD_PRELOAD=" + preload);
    env_text.push_back("VELMORA_BENCH_FD=" + std::to_string(fds[1]));
    env_text.push_back("VELMORA_BENCH_SWAPS=" + std::to_string(swaps));
    std::vector<char*> envp;
    for (std::string& s : env_text) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& s : args) {
        argp.push_back(s.data());
    }
    argp.push_back(nullptr);

    usleep(100000);
    const long long t0 = now_ns();
    pid_t pid = 0;
    if (posix_spawn(&pid, argp[0], nullptr, nullptr, argp.data(), envp.data()) != 0) {
        std::perror(argp[0]);
        std::exit(1);
    }
    close(fds[1]);
    std::string line;
    char buffer[128];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
        line.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    long long first = 0, last = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::sscanf(line.c_str(), "%lld %lld", &first, &last) != 2) {
        std::fprintf(stderr, "startup_bench: %s did not reach swap %ld (status %d)\n", argp[0], swaps, status);
        std::exit(1);
    }
    return {.start_ms = static_cast<double>(first - t0) / 1e6, .rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0};
}

struct Series {
    std::vector<double> bare_ms, game_ms, bare_mb, game_mb;
};

Series measure(int runs, long swaps, const std::vector<std::string>& bare_options) {
    std::vector<std::string> bare = {BARE_WINDOW_BINARY, std::to_string(swaps)};
    bare.insert(bare.end(), bare_options.begin(), bare_options.end());
    const std::vector<std::string> game = {VELMORA_BINARY};
    Series s;
    for (int i = -3; i < runs; ++i) {
        // Each run starts on a settled X server, and the order alternates, so that neither program
        // always follows the other's exit.
        Sample b{}, g{};
        if (i % 2 == 0) {
            b = run_once(bare, swaps);
            g = run_once(game, swaps);
        } else {
            g = run_once(game, swaps);
            b = run_once(bare, swaps);
        }
        if (std::getenv("STARTUP_BENCH_VERBOSE") != nullptr) {
            std::fprintf(stderr, "  run %3d: bare %7.2f ms %6.2f MB  game %7.2f ms %6.2f MB\n", i, b.start_ms, b.rss_mb,
                         g.start_ms, g.rss_mb);
        }
        if (i >= 0) {
            s.bare_ms.push_back(b.start_ms);
            s.game_ms.push_back(g.start_ms);
            s.bare_mb.push_back(b.rss_mb);
            s.game_mb.push_back(g.rss_mb);
        }
    }
    return s;
}

// The ratio is the median of the ratios within each pair of runs, which cancels the machine's drift.
void print_row(const std::string& what, const char* unit, const std::vector<double>& bare,
               const std::vector<double>& game) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < bare.size() && i < game.size(); ++i) {
        ratios.push_back(game[i] / bare[i]);
    }
    std::printf("| %-54s | %9.2f %-2s | %9.2f %-2s | %5.3f | %5.3f - %5.3f |\n", what.c_str(), median(bare), unit,
                median(game), unit, median(ratios), quantile(ratios, 0.25), quantile(ratios, 0.75));
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 60;
    const long frames = argc > 2 ? std::atol(argv[2]) : 1000;
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("Start-up and memory, medians of %d interleaved runs each (LP_NUM_THREADS=%s); ratio: median of\n"
                "the ratios within each pair of runs, middle half: their 25th to 75th percentile\n\n",
                runs, threads != nullptr ? threads : "unset");
    std::printf("| %-54s | %12s | %12s | %5s | %-13s |\n", "measure (bare_window options)", "bare_window", "velmora",
                "ratio", "middle half");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(56, '-').c_str(), std::string(14, '-').c_str(),
                std::string(14, '-').c_str(), std::string(7, '-').c_str(), std::string(15, '-').c_str());
    const Series first = measure(runs, 1, {});
    print_row("exec to first swapped frame", "ms", first.bare_ms, first.game_ms);
    print_row("peak resident set, first frame", "MB", first.bare_mb, first.game_mb);
    const int fewer = std::max(runs / 3, 5);
    const Series longer = measure(fewer, frames, {});
    print_row("peak resident set, " + std::to_string(frames) + " frames", "MB", longer.bare_mb, longer.game_mb);
    // What the design itself needs on top of a bare window, for the split of the difference.
    const Series joystick = measure(std::max(runs / 2, 5), 1, {"--joystick"});
    print_row("exec to first swapped frame (--joystick)", "ms", joystick.bare_ms, joystick.game_ms);
    const Series textured = measure(std::max(runs / 2, 5), 1, {"--joystick", "--textured"});
    print_row("exec to first swapped frame (--joystick --textured)", "ms", textured.bare_ms, textured.game_ms);
    print_row("peak resident set, first frame (--joystick --textured)", "MB", textured.bare_mb, textured.game_mb);
    return 0;
}
