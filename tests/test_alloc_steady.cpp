// Steady-state loop passes allocate nothing from the program's own code, on every setup page.
//
// How allocations are counted: this executable defines malloc, calloc and realloc (forwarding to
// glibc's __libc_* functions), so every heap allocation of the process passes through them, operator
// new and the C library's own helpers included. While counting is on, each allocation made on the main
// thread is attributed by its call stack: frames in the C/C++ runtime (libc, libstdc++, libm, libgcc_s,
// the dynamic linker) are skipped, and the first frame beyond them decides. In this executable's code
// (the program, statically linked, and nothing else runs inside a counted pass) it is the program's
// allocation, whether made directly, through operator new or through a libc helper such as strdup or
// vasprintf. In any other object (libGL, Mesa, LLVM, SDL, X) it is the library's own. Allocations on
// other threads (llvmpipe's workers) are the driver's. Not covered: memalign/posix_memalign/
// aligned_alloc (nothing in the program asks for aligned memory) and mmap.
//
// A counted window spans at least 1.1 s and 200 passes, so that it holds both blink phases and an
// update of the frame-rate figure; a mouse-motion event is queued before every pass so that the event
// pump handles an event each time. Needs DISPLAY (run under scripts/with-xvfb.sh).
#include "app/app.h"
#include "forms/form.h"
#include "wizard/wizard.h"

#include <SDL.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <gtest/gtest.h>
#include <link.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* pointer, std::size_t size);
extern "C" void __libc_free(void* pointer);

namespace {

enum CodeKind : int { CODE_PROGRAM = 0, CODE_RUNTIME = 1, CODE_LIBRARY = 2 };

struct CodeRange {
    std::uintptr_t low, high;
    CodeKind kind;
};

constexpr int MAX_RANGES = 512;
CodeRange ranges[MAX_RANGES];
int range_count = 0;

std::atomic<bool> counting{false};
pthread_t counting_thread;
thread_local bool in_hook = false;
std::atomic<long> program_allocations{0};
std::atomic<long> library_allocations{0};

constexpr int MAX_FRAMES = 48;
void* first_program_stack[MAX_FRAMES];
int first_program_depth = 0;

CodeKind kind_of_object(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return CODE_PROGRAM; // the executable itself
    }
    for (const char* runtime : {"/libc.so", "/libstdc++.so", "/libm.so", "/libgcc_s.so", "/ld-linux"}) {
        if (std::strstr(name, runtime) != nullptr) {
            return CODE_RUNTIME;
        }
    }
    return CODE_LIBRARY;
}

int add_object(dl_phdr_info* info, std::size_t, void*) {
    for (int i = 0; i < info->dlpi_phnum && range_count < MAX_RANGES; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0) {
            const std::uintptr_t low = info->dlpi_addr + segment.p_vaddr;
            ranges[range_count++] = {low, low + segment.p_memsz, kind_of_object(info->dlpi_name)};
        }
    }
    return 0;
}

// Code not in any loaded object (the driver's JIT code) belongs to the library.
CodeKind kind_of_address(const void* address) {
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    for (int i = 0; i < range_count; ++i) {
        if (a >= ranges[i].low && a < ranges[i].high) {
            return ranges[i].kind;
        }
    }
    return CODE_LIBRARY;
}

// Frame 0 is here, frame 1 in the allocation function, frame 2 its caller.
__attribute__((noinline)) void note_allocation() {
    if (!counting.load(std::memory_order_relaxed) || in_hook || !pthread_equal(pthread_self(), counting_thread)) {
        return;
    }
    in_hook = true;
    void* frames[MAX_FRAMES];
    const int depth = backtrace(frames, MAX_FRAMES);
    CodeKind owner = CODE_LIBRARY;
    for (int i = 2; i < depth; ++i) {
        const CodeKind kind = kind_of_address(frames[i]);
        if (kind != CODE_RUNTIME) {
            owner = kind;
            break;
        }
    }
    if (owner == CODE_PROGRAM) {
        if (program_allocations.fetch_add(1) == 0) {
            std::memcpy(first_program_stack, frames, sizeof(void*) * static_cast<std::size_t>(depth));
            first_program_depth = depth;
        }
    } else {
        library_allocations.fetch_add(1);
    }
    in_hook = false;
}

struct Counts {
    long program;
    long library;
};

void start_counting() {
    range_count = 0;
    dl_iterate_phdr(add_object, nullptr); // every library is loaded by now
    program_allocations = 0;
    library_allocations = 0;
    first_program_depth = 0;
    counting_thread = pthread_self();
    counting = true;
}

Counts stop_counting() {
    counting = false;
    return {program_allocations.load(), library_allocations.load()};
}

// Where the first of the program's allocations came from, for `addr2line -f -C -e <test binary>`.
std::string first_program_stack_text() {
    std::string text;
    Dl_info info{};
    for (int i = 2; i < first_program_depth; ++i) {
        char line[160];
        if (dladdr(first_program_stack[i], &info) != 0 && info.dli_fname != nullptr) {
            std::snprintf(line, sizeof line, "\n  %s +0x%lx", info.dli_fname,
                          static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(first_program_stack[i]) -
                                                     reinterpret_cast<std::uintptr_t>(info.dli_fbase)));
        } else {
            std::snprintf(line, sizeof line, "\n  %p", first_program_stack[i]);
        }
        text += line;
    }
    return text;
}

FormItem* const PAGES[5] = {wizard_intro_page, wizard_name_page, wizard_character_page, wizard_birthday_page,
                            wizard_color_page};
const char* const PAGE_NAMES[5] = {"intro", "name", "character", "birthday", "colour"};

void push_mouse_motion() {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = 10;
    event.motion.y = 10;
    SDL_PushEvent(&event);
}

// The test's own allocations, from this executable, as program code would make them.
void* volatile kept = nullptr;
__attribute__((noinline)) void allocate_with_new() {
    int* p = new int(7);
    kept = p;
    delete static_cast<int*>(kept);
}
__attribute__((noinline)) void allocate_with_strdup() {
    kept = strdup("through a libc helper");
    std::free(kept);
}

class AllocSteady : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (std::getenv("DISPLAY") == nullptr) {
            return;
        }
        void* warm[4];
        backtrace(warm, 4); // loads the unwinder before any allocation is counted
        app_start();
        started = true;
    }
    void SetUp() override {
        if (!started) {
            GTEST_SKIP() << "needs an X display (run under scripts/with-xvfb.sh)";
        }
    }
    static bool started;
};
bool AllocSteady::started = false;

TEST_F(AllocSteady, CounterTellsTheProgramsAllocationsFromTheLibraries) {
    start_counting();
    allocate_with_new();
    const Counts after_new = stop_counting();
    EXPECT_EQ(after_new.program, 1);

    start_counting();
    allocate_with_strdup();
    const Counts after_strdup = stop_counting();
    EXPECT_EQ(after_strdup.program, 1) << "an allocation a libc helper makes for the program is the program's";

    start_counting();
    SDL_Surface* surface = SDL_CreateRGBSurface(0, 16, 16, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
    const Counts after_sdl = stop_counting();
    SDL_FreeSurface(surface);
    EXPECT_EQ(after_sdl.program, 0);
    EXPECT_GE(after_sdl.library, 1) << "SDL's own allocation is counted as the library's";
}

TEST_F(AllocSteady, LoopPassesAllocateNothingOnAnySetupPage) {
    using clock = std::chrono::steady_clock;
    for (int page = 0; page < 5; ++page) {
        SCOPED_TRACE(PAGE_NAMES[page]);
        form_open(PAGES[page]);
        for (int i = 0; i < 30; ++i) { // the page's first passes, outside the count
            ASSERT_TRUE(app_pass());
        }
        long passes = 0;
        start_counting();
        const clock::time_point begin = clock::now();
        while (passes < 200 || clock::now() - begin < std::chrono::milliseconds(1100)) {
            push_mouse_motion();
            if (!app_pass()) {
                break;
            }
            ++passes;
        }
        const Counts counts = stop_counting();
        ASSERT_GE(passes, 200) << "the program asked to quit";
        EXPECT_EQ(counts.program, 0) << counts.program << " allocations by the program in " << passes
                                     << " passes; the first from:" << first_program_stack_text();
        std::printf("[ %-9s ] %ld passes: %ld allocations by the program, %ld by the libraries\n", PAGE_NAMES[page],
                    passes, counts.program, counts.library);
    }
}

} // namespace

// The process's allocator: glibc's, with every call noted while counting.
extern "C" {

void* malloc(std::size_t size) {
    note_allocation();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    note_allocation();
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) {
    note_allocation();
    return __libc_realloc(pointer, size);
}

void free(void* pointer) {
    __libc_free(pointer);
}

} // extern "C"
