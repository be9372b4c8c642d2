// Start-up to the first swapped frame and peak resident memory of the game against bare_window, a
// plain SDL 1.2 GL program with the same window. Both run unchanged with first_swap_shim preloaded,
// which reports when the chosen swap returned and ends the process there; the peak resident set comes
// from wait4. Runs come in pairs, bare then game, then game then bare, and so on, each 0.1 s after the
// last one ended, so that a drifting machine biases neither program and neither always follows the
// other's exit (the X server cleans up after each).
//
//     startup_bench [runs] [frames]
//     startup_bench --player [runs]
//
// runs (default 60) measured runs of each program after 3 unmeasured ones (they fill the driver's
// shader cache); frames (default 1000): a shorter series ends both after that many frames, for the
// resident set of a program that has been drawing for a while. Two more series set the game against
// bare_window with the joystick subsystem and with one textured quad per frame, the parts of the
// difference that the game's design requires. These runs share one shader cache of their own
// (MESA_SHADER_CACHE_DIR), which the unmeasured runs fill.
//
// --player measures start-up as a player meets it, against the plain bare window and against the floor
// the game's design sets: a bare window that also starts joysticks and draws one textured quad
// (bare_window --joystick --textured). Each with a warm shader cache (one private directory, filled by
// the unmeasured runs) and a cold one (a fresh, empty directory for every run of either program, as
// on a first start). Leave
// LP_NUM_THREADS unset for llvmpipe's default threads. Needs DISPLAY. With STARTUP_BENCH_VERBOSE set,
// every run's figures go to standard error.
#include "stats.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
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

// The shader cache the programs are given: a fixed directory, or a fresh one for every run.
struct ShaderCache {
    std::string dir; // used by every run when `fresh` is false
    bool fresh = false;
};

std::string make_temp_dir() {
    std::string name = (std::filesystem::temp_directory_path() / "startup_bench.XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return name;
}

// Runs `argv` with the shim preloaded, ending it after `swaps` swaps.
Sample run_once(const std::vector<std::string>& argv, long swaps, const ShaderCache& cache) {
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
        } else if (std::strncmp(*e, "VELMORA_BENCH_", 14) != 0 && std::strncmp(*e, "MESA_SHADER_CACHE_DIR=", 22) != 0) {
            env_text.emplace_back(*e);
        }
    }
    env_text.push_back("LD_PRELOAD=" + preload);
    env_text.push_back("VELMORA_BENCH_FD=" + std::to_string(fds[1]));
    env_text.push_back("VELMORA_BENCH_SWAPS=" + std::to_string(swaps));
    const std::string cache_dir = cache.fresh ? make_temp_dir() : cache.dir;
    env_text.push_back("MESA_SHADER_CACHE_DIR=" + cache_dir);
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
    if (cache.fresh) {
        std::filesystem::remove_all(cache_dir);
    }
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

Series measure(int runs, long swaps, const std::vector<std::string>& bare_options, const ShaderCache& cache) {
    std::vector<std::string> bare = {BARE_WINDOW_BINARY, std::to_string(swaps)};
    bare.insert(bare.end(), bare_options.begin(), bare_options.end());
    const std::vector<std::string> game = {VELMORA_BINARY};
    Series s;
    for (int i = -3; i < runs; ++i) {
        // Each run starts on a settled X server, and the order alternates, so that neither program
        // always follows the other's exit.
        Sample b{}, g{};
        if (i % 2 == 0) {
            b = run_once(bare, swaps, cache);
            g = run_once(game, swaps, cache);
        } else {
            g = run_once(game, swaps, cache);
            b = run_once(bare, swaps, cache);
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
    std::printf("| %-64s | %9.2f %-2s | %9.2f %-2s | %5.3f | %5.3f - %5.3f |\n", what.c_str(), median(bare), unit,
                median(game), unit, median(ratios), quantile(ratios, 0.25), quantile(ratios, 0.75));
}

void print_header() {
    std::printf("| %-64s | %12s | %12s | %5s | %-13s |\n", "measure (bare_window options)", "bare_window", "velmora",
                "ratio", "middle half");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(66, '-').c_str(), std::string(14, '-').c_str(),
                std::string(14, '-').c_str(), std::string(7, '-').c_str(), std::string(15, '-').c_str());
}

int player(int runs) {
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("Start-up as a player meets it, medians of %d interleaved runs each (LP_NUM_THREADS=%s), against\n"
                "bare_window and bare_window --joystick --textured; ratio: median of the ratios within each pair of\n"
                "runs\n\n",
                runs, threads != nullptr ? threads : "unset: llvmpipe's default");
    print_header();
    const std::vector<std::string> plain;
    const std::vector<std::string> floor = {"--joystick", "--textured"};
    for (const auto& [options, label] : {std::pair{plain, ""}, std::pair{floor, " (--joystick --textured)"}}) {
        const std::string warm_dir = make_temp_dir();
        const Series warm = measure(runs, 1, options, ShaderCache{.dir = warm_dir, .fresh = false});
        std::filesystem::remove_all(warm_dir);
        print_row(std::string("first swapped frame, warm shader cache") + label, "ms", warm.bare_ms, warm.game_ms);
        const Series cold = measure(runs, 1, options, ShaderCache{.dir = {}, .fresh = true});
        print_row(std::string("first swapped frame, cold shader cache") + label, "ms", cold.bare_ms, cold.game_ms);
        print_row(std::string("peak resident set, cold shader cache") + label, "MB", cold.bare_mb, cold.game_mb);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--player") == 0) {
        return player(argc > 2 ? std::atoi(argv[2]) : 40);
    }
    const int runs = argc > 1 ? std::atoi(argv[1]) : 60;
    const long frames = argc > 2 ? std::atol(argv[2]) : 1000;
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("Start-up and memory, medians of %d interleaved runs each (LP_NUM_THREADS=%s); ratio: median of\n"
                "the ratios within each pair of runs, middle half: their 25th to 75th percentile\n\n",
                runs, threads != nullptr ? threads : "unset");
    print_header();
    const std::string cache_dir = make_temp_dir();
    const ShaderCache cache{.dir = cache_dir, .fresh = false};
    const Series first = measure(runs, 1, {}, cache);
    print_row("exec to first swapped frame", "ms", first.bare_ms, first.game_ms);
    print_row("peak resident set, first frame", "MB", first.bare_mb, first.game_mb);
    const int fewer = std::max(runs / 3, 5);
    const Series longer = measure(fewer, frames, {}, cache);
    print_row("peak resident set, " + std::to_string(frames) + " frames", "MB", longer.bare_mb, longer.game_mb);
    // What the design itself needs on top of a bare window, for the split of the difference.
    const Series joystick = measure(std::max(runs / 2, 5), 1, {"--joystick"}, cache);
    print_row("exec to first swapped frame (--joystick)", "ms", joystick.bare_ms, joystick.game_ms);
    const Series textured = measure(std::max(runs / 2, 5), 1, {"--joystick", "--textured"}, cache);
    print_row("exec to first swapped frame (--joystick --textured)", "ms", textured.bare_ms, textured.game_ms);
    print_row("peak resident set, first frame (--joystick --textured)", "MB", textured.bare_mb, textured.game_mb);
    std::filesystem::remove_all(cache_dir);
    return 0;
}
