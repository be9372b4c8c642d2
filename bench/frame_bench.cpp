// Frame cost of the game's loop pass against the GL work its drawing design must do, per setup page,
// in one process and one GL context:
//   a  bare pass: glClear and SDL_GL_SwapBuffers only;
//   b  replay: the clear, the identity load, exactly the GL calls the page's pass makes (recorded by
//      quad_recorder in a child process, prepared in advance here; the blink phase picks the record
//      as the game picks what to draw), and the swap;
//   c  the program's own pass, app_pass(), with the page open.
// Runs go a, b, c, a, b, c, ... page by page, round after round, so that a drifting machine biases no
// variant; the ratios are taken within each round and their median is reported.
//
//     frame_bench [--rounds=N] [--seconds=S] [--verbose] [benchmark flags]      (needs DISPLAY)
//
// Defaults: 40 rounds of 0.1 s per run; --verbose prints every run's rates to standard error.
//
// Fix LP_NUM_THREADS in the environment: llvmpipe's threading changes the floor.
#include "app/app.h"
#include "draw/font.h"
#include "forms/form.h"
#include "forms/form_draw.h"
#include "wizard/wizard.h"
#include "stats.h"

#include <GL/gl.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Page {
    const char* name;
    FormItem* form;
};
const Page PAGES[5] = {{"intro", wizard_intro_page},
                       {"name", wizard_name_page},
                       {"character", wizard_character_page},
                       {"birthday", wizard_birthday_page},
                       {"colour", wizard_color_page}};

// One recorded GL call with its data in the form GL takes it.
struct ReplayOp {
    char kind = 0;
    GLfloat color[3] = {0, 0, 0};
    GLenum target = 0; // B: target; D: mode; V, T: type
    GLuint name = 0;   // B
    GLint first = 0, size = 0;
    GLsizei count = 0;
    std::vector<unsigned char> bytes; // V, T: the array, tightly packed
};

struct Replay {
    std::vector<ReplayOp> ops;
    int draws = 0;
};

Replay replays[5][2]; // page, blink phase
float figures[5];     // the frame-rate figure each page's own passes last produced

long long now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

void run_replay(const Replay& r) {
    for (const ReplayOp& op : r.ops) {
        switch (op.kind) {
        case 'C':
            glColor3f(op.color[0], op.color[1], op.color[2]);
            break;
        case 'B':
            glBindTexture(op.target, op.name);
            break;
        case 'V':
            glVertexPointer(op.size, op.target, 0, op.bytes.data());
            break;
        case 'T':
            glTexCoordPointer(op.size, op.target, 0, op.bytes.data());
            break;
        case 'D':
            glDrawArrays(op.target, op.first, op.count);
            break;
        default:
            break;
        }
    }
}

void pass_bare() {
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapBuffers();
}

void pass_replay(int page) {
    glClear(GL_COLOR_BUFFER_BIT);
    glLoadIdentity();
    run_replay(replays[page][blink_on(SDL_GetTicks()) ? 1 : 0]);
    SDL_GL_SwapBuffers();
}

// The program's frame-rate clock restarts with each run of its passes, so that the figure it draws
// comes from its own passes, not from the time the other variants took.
void program_begin(int page) {
    form_open(PAGES[page].form);
    app_frame_rate = FrameRate{.frames = 0, .tick_base = SDL_GetTicks(), .figure = figures[page]};
}

void program_end(int page) {
    figures[page] = app_frame_rate.figure;
}

void pass_program() {
    if (!app_pass()) {
        std::fputs("frame_bench: the program asked to quit\n", stderr);
        std::exit(1);
    }
}

template <typename Fn> double rate_for(double seconds, Fn pass) {
    const long long start = now_ns();
    long passes = 0;
    while (now_ns() - start < static_cast<long long>(seconds * 1e9)) {
        pass();
        ++passes;
    }
    return static_cast<double>(passes) / (static_cast<double>(now_ns() - start) / 1e9);
}

void append_value(ReplayOp& op, double v) {
    auto put = [&op](const auto value) {
        const auto* p = reinterpret_cast<const unsigned char*>(&value);
        op.bytes.insert(op.bytes.end(), p, p + sizeof value);
    };
    switch (op.target) {
    case GL_SHORT:
        put(static_cast<GLshort>(v));
        break;
    case GL_INT:
        put(static_cast<GLint>(v));
        break;
    case GL_FLOAT:
        put(static_cast<GLfloat>(v));
        break;
    default:
        put(v);
        break;
    }
}

// Runs quad_recorder with the figures the program draws and reads its record back.
void record() {
    std::string command = QUAD_RECORDER;
    for (float f : figures) {
        char text[32];
        std::snprintf(text, sizeof text, " %.9g", static_cast<double>(f));
        command += text;
    }
    FILE* in = popen(command.c_str(), "r");
    if (in == nullptr) {
        std::perror("quad_recorder");
        std::exit(1);
    }
    std::string output;
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        output.append(buffer, n);
    }
    if (pclose(in) != 0) {
        std::fputs("frame_bench: quad_recorder failed\n", stderr);
        std::exit(1);
    }
    std::istringstream lines(output);
    std::string line;
    GLuint recorded_font = 0;
    Replay* current = nullptr;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "font") {
            words >> recorded_font;
        } else if (kind == "page") {
            int page = 0, phase = 0;
            std::string ignored;
            words >> page >> ignored >> phase;
            current = &replays[page][phase];
            *current = Replay{};
        } else if (kind == "end") {
            current = nullptr;
        } else if (current != nullptr && kind.size() == 1) {
            ReplayOp op;
            op.kind = kind[0];
            std::string a, b, c;
            if (op.kind == 'C') {
                words >> a >> b >> c;
                op.color[0] = std::strtof(a.c_str(), nullptr);
                op.color[1] = std::strtof(b.c_str(), nullptr);
                op.color[2] = std::strtof(c.c_str(), nullptr);
            } else if (op.kind == 'B') {
                words >> op.target >> op.name;
                // The font is the only texture; its name in this process may differ.
                if (op.name == recorded_font) {
                    op.name = font_node->texture;
                }
            } else if (op.kind == 'D') {
                words >> op.target >> op.first >> op.count;
                ++current->draws;
            } else {
                std::size_t vertices = 0;
                words >> op.target >> op.size >> vertices;
                std::string v;
                while (words >> v) {
                    append_value(op, std::strtod(v.c_str(), nullptr));
                }
            }
            current->ops.push_back(std::move(op));
        }
    }
    for (const auto& page : replays) {
        for (const Replay& r : page) {
            if (r.draws == 0) {
                std::fputs("frame_bench: a page's record holds no draw\n", stderr);
                std::exit(1);
            }
        }
    }
}

// Rates by benchmark name, one entry per round.
class Collector : public benchmark::BenchmarkReporter {
  public:
    std::map<std::string, std::vector<double>> rates;     // passes per second of wall time
    std::map<std::string, std::vector<double>> cpu_rates; // passes per second of the thread's CPU time
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.real_accumulated_time <= 0) {
                continue;
            }
            const auto iterations = static_cast<double>(run.iterations);
            rates[run.run_name.function_name].push_back(iterations / run.real_accumulated_time);
            cpu_rates[run.run_name.function_name].push_back(iterations / run.cpu_accumulated_time);
        }
    }
};

std::string bench_name(int page, char variant) {
    const char* kind = variant == 'a' ? "a_bare" : variant == 'b' ? "b_replay" : "c_app_pass";
    return std::string(PAGES[page].name) + "/" + kind;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 40;
    double seconds = 0.1;
    bool verbose = false;
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            rounds = std::atoi(argv[i] + 9);
        } else if (std::strcmp(argv[i], "--verbose") == 0) {
            verbose = true;
        } else if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
            seconds = std::atof(argv[i] + 10);
        } else {
            rest.push_back(argv[i]);
        }
    }
    int rest_count = static_cast<int>(rest.size());
    benchmark::Initialize(&rest_count, rest.data());

    app_start();
    // Warm-up, dropped from the figures: shader compilation, the font upload, the first figure.
    double warm_rates[5][3];
    for (int page = 0; page < 5; ++page) {
        program_begin(page);
        warm_rates[page][2] = rate_for(1.2, pass_program);
        program_end(page);
    }
    record();
    for (int page = 0; page < 5; ++page) {
        warm_rates[page][0] = rate_for(0.3, pass_bare);
        warm_rates[page][1] = rate_for(0.3, [page] { pass_replay(page); });
    }

    for (int page = 0; page < 5; ++page) {
        for (int v = 0; v < 3; ++v) {
            const char variant = static_cast<char>('a' + v);
            const auto iterations =
                static_cast<benchmark::IterationCount>(std::max(10.0, warm_rates[page][v] * seconds));
            benchmark::RegisterBenchmark(bench_name(page, variant).c_str(),
                                         [page, variant](benchmark::State& state) {
                                             if (variant == 'c') {
                                                 program_begin(page);
                                             }
                                             for (auto _ : state) {
                                                 if (variant == 'a') {
                                                     pass_bare();
                                                 } else if (variant == 'b') {
                                                     pass_replay(page);
                                                 } else {
                                                     pass_program();
                                                 }
                                             }
                                             if (variant == 'c') {
                                                 program_end(page);
                                             }
                                         })
                ->UseRealTime()
                ->Iterations(iterations);
        }
    }

    Collector collector;
    for (int round = 0; round < rounds; ++round) {
        std::fprintf(stderr, "frame_bench: round %d of %d\n", round + 1, rounds);
        benchmark::RunSpecifiedBenchmarks(&collector);
        if (verbose) {
            for (const auto& [name, r] : collector.rates) {
                std::fprintf(stderr, "  %-22s %8.0f wall %8.0f cpu\n", name.c_str(), r.back(),
                             collector.cpu_rates[name].back());
            }
        }
    }

    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("Frame cost, passes per second of wall time, medians of %d interleaved rounds of %.2f s per run "
                "(LP_NUM_THREADS=%s)\n\n",
                rounds, seconds, threads != nullptr ? threads : "unset");
    std::printf(
        "| page      | quads   | a: bare | b: replay | c: app_pass | c/b   | c/b middle half | c/a   | c/b cpu |\n");
    std::printf(
        "|-----------|---------|---------|-----------|-------------|-------|-----------------|-------|---------|\n");
    bool met = true;
    for (int page = 0; page < 5; ++page) {
        const std::vector<double>& a = collector.rates[bench_name(page, 'a')];
        const std::vector<double>& b = collector.rates[bench_name(page, 'b')];
        const std::vector<double>& c = collector.rates[bench_name(page, 'c')];
        const std::vector<double>& b_cpu = collector.cpu_rates[bench_name(page, 'b')];
        const std::vector<double>& c_cpu = collector.cpu_rates[bench_name(page, 'c')];
        const std::size_t n = std::min({a.size(), b.size(), c.size()});
        if (n == 0) {
            continue; // filtered out
        }
        std::vector<double> cb, ca, cb_cpu;
        for (std::size_t i = 0; i < n; ++i) {
            cb.push_back(c[i] / b[i]);
            ca.push_back(c[i] / a[i]);
            cb_cpu.push_back(c_cpu[i] / b_cpu[i]);
        }
        const double ratio = median(cb);
        met = met && ratio >= 0.97;
        std::printf("| %-9s | %3d/%3d | %7.0f | %9.0f | %11.0f | %5.3f | %5.3f - %5.3f   | %5.3f | %7.3f |\n",
                    PAGES[page].name, replays[page][0].draws, replays[page][1].draws, median(a), median(b), median(c),
                    ratio, quantile(cb, 0.25), quantile(cb, 0.75), median(ca), median(cb_cpu));
    }
    std::printf("\nquads: draw calls per pass with the blink phase off/on; c/b and c/a: medians of the ratios within "
                "each round;\nmiddle half: their 25th to 75th percentile; c/b cpu: the same ratio of the thread's CPU "
                "time.\nTarget c/b >= 0.97 on every page: %s\n",
                met ? "met" : "MISSED");
    app_shutdown();
    return 0;
}
