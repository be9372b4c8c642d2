// Frame cost of the game's loop pass against the GL work its drawing design must do, per setup page,
// in one process and one GL context:
//   a  bare pass: glClear and SDL_GL_SwapBuffers only;
//   f  floor: the clear, the identity load, exactly the GL calls the page's pass makes (recorded by
//      quad_recorder in a child process, prepared in advance here; the blink phase picks the record
//      as the game picks what to draw), and the swap. Each pointer call's data is copied into one of
//      two fixed arrays and drawn from there, as the program draws every quad from the same two arrays;
//   p  the floor with the event poll the program's pass begins with (SDL_PollEvent until the queue is
//      empty), to show what taking the input costs on top of the draws;
//   b  moving replay: the same calls, each pointer call handing GL the address of its own prepared copy,
//      so that the arrays move from draw to draw (what stable array addresses save the driver);
//   c  the program's own pass, app_pass(), with the page open.
// Runs go a, f, p, b, c, a, f, p, b, c, ... page by page, round after round, so that a drifting machine
// biases no variant; the ratios are taken within each round and their median is reported.
//
//     frame_bench [--rounds=N] [--seconds=S] [--size=WxH] [--verbose] [benchmark flags]  (needs DISPLAY)
//
// Defaults: 40 rounds of 0.1 s per run, the game's 400x240 window (--size sets another window size
// after start-up, for every variant and the record, and moves the window to the screen's top-left
// corner: the compatibility layer keeps a window where its first mode centred it, so that a window of
// the screen's size would lie mostly off screen, where the X server copies nothing of the frames;
// the window's place on the screen is printed); --verbose prints every run's rates to standard
// error. CPU figures are the whole process's CPU time (all of llvmpipe's threads) per pass and as a
// share of wall time; the X server's work is not in them.
//
//     frame_bench --count=PAGE,PASSES,VARIANT                            (needs DISPLAY)
//
// runs instead exactly PASSES passes of the floor (VARIANT f), the moving replay (b) or the state
// set once (s: the page's quads drawn from two arrays that hold them all, set once per frame, the
// texture bound only when it changes and the colours as recorded, one glDrawArrays per quad: what the
// pass would cost without the per-quad pointer and texture calls that the drawing design makes) on PAGE (0..4),
// for callgrind, with the figure "2000.00" and the blink phase of a virtual clock that advances 0.5 ms
// per pass, as pass_runner runs the program: the difference of two run lengths that differ by a
// multiple of 500 passes is the replay's instructions per pass, to set against the program's. Under
// callgrind --instr-atstart=no the instrumentation starts after the first two passes.
//
// Fix LP_NUM_THREADS in the environment, or leave it unset for llvmpipe's default threads: the
// threading changes the floor.
#include "app/app.h"
#include "app/video.h"
#include "draw/blink.h"
#include "draw/font.h"
#include "forms/form.h"
#include "forms/form_draw.h"
#include "wizard/wizard.h"
#include "stats.h"

#include <GL/gl.h>
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#endif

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

// A record with its state set once: every quad's vertices and coordinates in two arrays of their own,
// the ops reduced to colours, texture changes and draws into those arrays.
struct StateOnce {
    std::vector<unsigned char> vertices, coords;
    GLint vertex_size = 0, coord_size = 0;
    GLenum vertex_type = 0, coord_type = 0;
    std::vector<ReplayOp> ops;
};
StateOnce state_once[5][2];

std::size_t type_bytes(GLenum type) {
    return type == GL_SHORT ? sizeof(GLshort) : type == GL_INT ? sizeof(GLint) : type == GL_FLOAT ? sizeof(GLfloat)
                                                                                                   : sizeof(GLdouble);
}

StateOnce make_state_once(const Replay& r) {
    StateOnce out;
    const ReplayOp* vertices = nullptr;
    const ReplayOp* coords = nullptr;
    GLuint bound = 0;
    GLint next_vertex = 0;
    for (const ReplayOp& op : r.ops) {
        if (op.kind == 'V') {
            vertices = &op;
        } else if (op.kind == 'T') {
            coords = &op;
        } else if (op.kind == 'C') {
            out.ops.push_back(op);
        } else if (op.kind == 'B' && op.name != bound) {
            bound = op.name;
            out.ops.push_back(op);
        } else if (op.kind == 'D' && vertices != nullptr && coords != nullptr) {
            if ((out.vertex_type != 0 && (out.vertex_type != vertices->target || out.vertex_size != vertices->size)) ||
                (out.coord_type != 0 && (out.coord_type != coords->target || out.coord_size != coords->size))) {
                std::fputs("frame_bench: the record's arrays change their layout\n", stderr);
                std::exit(1);
            }
            out.vertex_type = vertices->target;
            out.vertex_size = vertices->size;
            out.coord_type = coords->target;
            out.coord_size = coords->size;
            const std::size_t vertex_bytes = type_bytes(vertices->target) * static_cast<std::size_t>(vertices->size);
            const std::size_t coord_bytes = type_bytes(coords->target) * static_cast<std::size_t>(coords->size);
            const auto from = static_cast<std::size_t>(op.first);
            const auto n = static_cast<std::size_t>(op.count);
            out.vertices.insert(out.vertices.end(), vertices->bytes.begin() + static_cast<long>(from * vertex_bytes),
                                vertices->bytes.begin() + static_cast<long>((from + n) * vertex_bytes));
            out.coords.insert(out.coords.end(), coords->bytes.begin() + static_cast<long>(from * coord_bytes),
                              coords->bytes.begin() + static_cast<long>((from + n) * coord_bytes));
            ReplayOp draw = op;
            draw.first = next_vertex;
            next_vertex += op.count;
            out.ops.push_back(std::move(draw));
        }
    }
    return out;
}

void pass_state_once(int page, bool blink) {
    const StateOnce& r = state_once[page][blink ? 1 : 0];
    glClear(GL_COLOR_BUFFER_BIT);
    glLoadIdentity();
    glVertexPointer(r.vertex_size, r.vertex_type, 0, r.vertices.data());
    glTexCoordPointer(r.coord_size, r.coord_type, 0, r.coords.data());
    for (const ReplayOp& op : r.ops) {
        if (op.kind == 'C') {
            glColor3f(op.color[0], op.color[1], op.color[2]);
        } else if (op.kind == 'B') {
            glBindTexture(op.target, op.name);
        } else {
            glDrawArrays(op.target, op.first, op.count);
        }
    }
    SDL_GL_SwapBuffers();
}
float figures[5];     // the frame-rate figure each page's own passes last produced

// The floor's two client arrays: every pointer call of the floor replay points at one of them.
alignas(16) unsigned char floor_vertices[256];
alignas(16) unsigned char floor_coords[256];

// Moves the game's window to the screen's top-left corner and prints where it is then.
void window_to_origin() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) <= 0 || info.subsystem != SDL_SYSWM_X11) {
        std::fputs("frame_bench: no X11 window to move\n", stderr);
        std::exit(1);
    }
    Display* const display = info.info.x11.display;
    info.info.x11.lock_func();
    // The window's top-level ancestor (SDL may draw into a child of the window it shows).
    Window top = info.info.x11.window;
    for (;;) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, top, &root, &parent, &children, &count) == 0) {
            break;
        }
        if (children != nullptr) {
            XFree(children);
        }
        if (parent == root || parent == 0) {
            break;
        }
        top = parent;
    }
    XMoveWindow(display, top, 0, 0);
    XSync(display, False);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, info.info.x11.window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, info.info.x11.window, &attributes);
    info.info.x11.unlock_func();
    std::fprintf(stderr, "frame_bench: the window is %dx%d at (%d, %d) on the screen\n", attributes.width,
                 attributes.height, x, y);
}

long long now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// fixed: copy each array into the floor's arrays and draw from those; otherwise point GL at each
// call's own copy.
template <bool fixed> void run_replay(const Replay& r) {
    for (const ReplayOp& op : r.ops) {
        switch (op.kind) {
        case 'C':
            glColor3f(op.color[0], op.color[1], op.color[2]);
            break;
        case 'B':
            glBindTexture(op.target, op.name);
            break;
        case 'V':
            if (fixed) {
                std::memcpy(floor_vertices, op.bytes.data(), op.bytes.size());
                glVertexPointer(op.size, op.target, 0, floor_vertices);
            } else {
                glVertexPointer(op.size, op.target, 0, op.bytes.data());
            }
            break;
        case 'T':
            if (fixed) {
                std::memcpy(floor_coords, op.bytes.data(), op.bytes.size());
                glTexCoordPointer(op.size, op.target, 0, floor_coords);
            } else {
                glTexCoordPointer(op.size, op.target, 0, op.bytes.data());
            }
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

template <bool fixed> void pass_replay(int page, bool blink) {
    glClear(GL_COLOR_BUFFER_BIT);
    glLoadIdentity();
    run_replay<fixed>(replays[page][blink ? 1 : 0]);
    SDL_GL_SwapBuffers();
}

template <bool fixed> void pass_replay(int page) {
    pass_replay<fixed>(page, blink_on(SDL_GetTicks()));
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
    command += " " + std::to_string(screen_width) + "x" + std::to_string(screen_height);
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
                if (op.bytes.size() > sizeof floor_vertices) {
                    std::fputs("frame_bench: a recorded array is larger than the floor's arrays\n", stderr);
                    std::exit(1);
                }
            }
            current->ops.push_back(std::move(op));
        }
    }
    for (int page = 0; page < 5; ++page) {
        for (int phase = 0; phase < 2; ++phase) {
            if (replays[page][phase].draws == 0) {
                std::fputs("frame_bench: a page's record holds no draw\n", stderr);
                std::exit(1);
            }
            state_once[page][phase] = make_state_once(replays[page][phase]);
        }
    }
}

// Whether a run ended without a measurement: Google Benchmark 1.7 (Debian 12) says so in
// `error_occurred`, 1.8 and later (Debian 13) in `skipped` (an error or a skip with a message).
template <typename Run> bool run_failed(const Run& run) {
    if constexpr (requires { run.skipped; }) {
        return static_cast<unsigned>(run.skipped) != 0u;
    } else {
        return run.error_occurred;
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
            if (run_failed(run) || run.real_accumulated_time <= 0) {
                continue;
            }
            const auto iterations = static_cast<double>(run.iterations);
            rates[run.run_name.function_name].push_back(iterations / run.real_accumulated_time);
            cpu_rates[run.run_name.function_name].push_back(iterations / run.cpu_accumulated_time);
        }
    }
};

const char VARIANTS[] = {'a', 'f', 'p', 'b', 'c'};
constexpr int VARIANT_COUNT = static_cast<int>(sizeof VARIANTS);

std::string bench_name(int page, char variant) {
    const char* kind = variant == 'a'   ? "a_bare"
                       : variant == 'f' ? "f_floor"
                       : variant == 'p' ? "p_floor_and_poll"
                       : variant == 'b' ? "b_moving_replay"
                                        : "c_app_pass";
    return std::string(PAGES[page].name) + "/" + kind;
}

void run_variant(char variant, int page) {
    switch (variant) {
    case 'a':
        pass_bare();
        break;
    case 'f':
        pass_replay<true>(page);
        break;
    case 'p': {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
        }
        pass_replay<true>(page);
        break;
    }
    case 'b':
        pass_replay<false>(page);
        break;
    default:
        pass_program();
        break;
    }
}

// --count: a fixed number of replay passes on the virtual clock of pass_runner (5000 ms at the start,
// 0.5 ms per pass), so that two runs of different lengths differ by whole blink cycles.
int count_passes(int page, long passes, char variant) {
    for (float& f : figures) {
        f = 2000.0f;
    }
    program_begin(page);
    pass_program(); // the font's texture, which the record binds, is made here
    record();
    for (long i = 0; i < passes; ++i) {
        if (i == 2) {
            CALLGRIND_START_INSTRUMENTATION;
        }
        const auto ticks = static_cast<Uint32>(5000 + i / 2);
        if (variant == 'f') {
            pass_replay<true>(page, blink_on(ticks));
        } else if (variant == 's') {
            pass_state_once(page, blink_on(ticks));
        } else {
            pass_replay<false>(page, blink_on(ticks));
        }
    }
    app_shutdown();
    return 0;
}

// The ratios x[i] / y[i] of the rounds.
std::vector<double> ratios(const std::vector<double>& x, const std::vector<double>& y) {
    std::vector<double> r;
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
        r.push_back(x[i] / y[i]);
    }
    return r;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 40;
    double seconds = 0.1;
    bool verbose = false;
    int width = 0, height = 0;
    int count_page = -1;
    long count_length = 0;
    char count_variant = 0;
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            rounds = std::atoi(argv[i] + 9);
        } else if (std::strcmp(argv[i], "--verbose") == 0) {
            verbose = true;
        } else if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
            seconds = std::atof(argv[i] + 10);
        } else if (std::strncmp(argv[i], "--count=", 8) == 0) {
            if (std::sscanf(argv[i] + 8, "%d,%ld,%c", &count_page, &count_length, &count_variant) != 3 ||
                count_page < 0 || count_page > 4 || count_length < 0 ||
                (count_variant != 'f' && count_variant != 'b' && count_variant != 's')) {
                std::fputs("frame_bench: --count=PAGE,PASSES,VARIANT with PAGE 0..4 and VARIANT f, b or s\n", stderr);
                return 1;
            }
        } else if (std::strncmp(argv[i], "--size=", 7) == 0) {
            if (std::sscanf(argv[i] + 7, "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0 || width > 65535 ||
                height > 65535) {
                std::fputs("frame_bench: --size=WxH\n", stderr);
                return 1;
            }
        } else {
            rest.push_back(argv[i]);
        }
    }
    int rest_count = static_cast<int>(rest.size());
    benchmark::Initialize(&rest_count, rest.data());

    app_start();
    if (width != 0) {
        video_set_mode(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), VIDEO_WINDOW);
        window_to_origin();
    }
    if (count_page >= 0) {
        return count_passes(count_page, count_length, count_variant);
    }
    // Warm-up, dropped from the figures: shader compilation, the font upload, the first figure.
    double warm_rates[5][VARIANT_COUNT];
    for (int page = 0; page < 5; ++page) {
        program_begin(page);
        warm_rates[page][VARIANT_COUNT - 1] = rate_for(1.2, pass_program);
        program_end(page);
    }
    record();
    for (int page = 0; page < 5; ++page) {
        for (int v = 0; v < VARIANT_COUNT - 1; ++v) {
            warm_rates[page][v] = rate_for(0.3, [page, v] { run_variant(VARIANTS[v], page); });
        }
    }

    for (int page = 0; page < 5; ++page) {
        for (int v = 0; v < VARIANT_COUNT; ++v) {
            const char variant = VARIANTS[v];
            const auto iterations =
                static_cast<benchmark::IterationCount>(std::max(10.0, warm_rates[page][v] * seconds));
            benchmark::RegisterBenchmark(bench_name(page, variant).c_str(),
                                         [page, variant](benchmark::State& state) {
                                             if (variant == 'c') {
                                                 program_begin(page);
                                             }
                                             for (auto _ : state) {
                                                 run_variant(variant, page);
                                             }
                                             if (variant == 'c') {
                                                 program_end(page);
                                             }
                                         })
                ->UseRealTime()
                ->MeasureProcessCPUTime()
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
    std::printf("Frame cost at %ux%u, passes per second of wall time, medians of %d interleaved rounds of %.2f s "
                "per run (LP_NUM_THREADS=%s)\n\n",
                static_cast<unsigned>(screen_width), static_cast<unsigned>(screen_height), rounds, seconds,
                threads != nullptr ? threads : "unset: llvmpipe's default");
    std::printf(
        "| page      | quads   | a: bare | f: floor | p: +poll | b: moving | c: app_pass | c/f   | c/f middle half "
        "| c/p   | c/b   | f/b   | c/a   | c/f cpu | c cpu %% | c cpu us/pass |\n");
    std::printf(
        "|-----------|---------|---------|----------|----------|-----------|-------------|-------|-----------------"
        "|-------|-------|-------|-------|---------|---------|---------------|\n");
    bool met = true;
    for (int page = 0; page < 5; ++page) {
        const std::vector<double>& a = collector.rates[bench_name(page, 'a')];
        const std::vector<double>& f = collector.rates[bench_name(page, 'f')];
        const std::vector<double>& fp = collector.rates[bench_name(page, 'p')];
        const std::vector<double>& b = collector.rates[bench_name(page, 'b')];
        const std::vector<double>& c = collector.rates[bench_name(page, 'c')];
        const std::vector<double>& f_cpu = collector.cpu_rates[bench_name(page, 'f')];
        const std::vector<double>& c_cpu = collector.cpu_rates[bench_name(page, 'c')];
        if (std::min({a.size(), f.size(), fp.size(), b.size(), c.size()}) == 0) {
            continue; // filtered out
        }
        const std::vector<double> cf = ratios(c, f);
        const double ratio = median(cf);
        met = met && ratio >= 0.98;
        // CPU time over wall time of the program's passes: the same ratio of the two rates, inverted.
        const double cpu_share = median(ratios(c, c_cpu));
        std::printf("| %-9s | %3d/%3d | %7.0f | %8.0f | %8.0f | %9.0f | %11.0f | %5.3f | %5.3f - %5.3f   | %5.3f | "
                    "%5.3f | %5.3f | %5.3f | %7.3f | %6.0f%% | %13.0f |\n",
                    PAGES[page].name, replays[page][0].draws, replays[page][1].draws, median(a), median(f), median(fp),
                    median(b), median(c), ratio, quantile(cf, 0.25), quantile(cf, 0.75), median(ratios(c, fp)),
                    median(ratios(c, b)), median(ratios(f, b)), median(ratios(c, a)), median(ratios(c_cpu, f_cpu)),
                    100.0 * cpu_share, 1e6 / median(c_cpu));
    }
    std::printf("\nquads: draw calls per pass with the blink phase off/on; ratios: medians of the ratios within each "
                "round;\nmiddle half: their 25th to 75th percentile; c/f cpu: the same ratio of the process's CPU "
                "time;\nc cpu: the process's CPU time (every thread) over wall time, and per pass, in the program's "
                "passes.\nTarget c/f >= 0.98 on every page: %s\n",
                met ? "met" : "MISSED");
    app_shutdown();
    return 0;
}
