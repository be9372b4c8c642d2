// Makes one allocation of the program's own code fail, through LD_PRELOAD: the Nth call (N from
// VELMORA_FAIL_AT, counted from 1) of malloc, calloc, realloc, operator new (every form but the
// aligned ones) or of SDL's surface makers SDL_CreateRGBSurface and SDL_ConvertSurface, counting only
// the calls made by the program's own code. Allocations that libraries make for themselves (SDL,
// Mesa, LLVM, X, the C++ runtime) pass untouched and are not counted.
//
// Whose call it is: the return address must lie in the executable's code. The executable also holds
// copies of C++ library templates that it exports because the shared C++ runtime uses them too (the
// linker makes the program's copy the one everybody calls, so llvmpipe's shader compiler grows its
// strings through the program's copy of std::string); a call from inside such an exported function is
// the program's only when the first frame up the stack that is neither one of them nor the C++ or C
// runtime is the program's own code.
//
// The failed call returns null as the real one does when memory runs out (operator new throws
// std::bad_alloc, its nothrow forms return null, the SDL makers set SDL's error). Only that one call
// fails; the next ones succeed again. With VELMORA_FAIL_FROM=N instead, the Nth and every later
// counted call fail: memory that has run out for good (in processes forked from then on too).
//
// On standard error: "fault_alloc: failing allocation N: WHAT" when it fails one, and at exit
// "fault_alloc: C allocations", the number of counted calls (so a test knows when N has gone past
// the last one). VELMORA_ALLOC_TRACE (any value) lists every counted call. Not for sanitizer builds: the sanitizer's
// allocator must stay the only one.
#include <SDL/SDL.h> // no SDL include path here: the preloads are built without it
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
}

namespace {

std::uintptr_t text_begin = 0;
std::uintptr_t text_end = 0;
unsigned long fail_at = 0;
bool fail_from = false; // every counted call from fail_at on fails, not only that one
unsigned long counted = 0;
bool trace = false;

void say(const char* text) {
    const ssize_t ignored = write(2, text, std::strlen(text));
    (void)ignored;
}

// The executable is the first object dl_iterate_phdr reports; its code is its executable PT_LOAD
// segments (one, with the default linker script).
int find_text(dl_phdr_info* info, std::size_t, void*) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0) {
            const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
            const std::uintptr_t end = begin + segment.p_memsz;
            if (text_begin == 0 || begin < text_begin) {
                text_begin = begin;
            }
            if (end > text_end) {
                text_end = end;
            }
        }
    }
    return 1; // the first object only
}

__attribute__((constructor)) void settings() {
    dl_iterate_phdr(find_text, nullptr);
    // The first backtrace loads the unwinder; better now than inside an allocation.
    void* frame[1];
    backtrace(frame, 1);
    if (const char* n = std::getenv("VELMORA_FAIL_AT")) {
        fail_at = std::strtoul(n, nullptr, 10);
    } else if (const char* from = std::getenv("VELMORA_FAIL_FROM")) {
        fail_at = std::strtoul(from, nullptr, 10);
        fail_from = true;
    }
    trace = std::getenv("VELMORA_ALLOC_TRACE") != nullptr;
}

__attribute__((destructor)) void report() {
    char line[64];
    std::snprintf(line, sizeof line, "fault_alloc: %lu allocations\n", counted);
    say(line);
}

bool in_text(std::uintptr_t at) {
    return text_begin != 0 && at >= text_begin && at < text_end;
}

// Inside a function of the executable that its dynamic symbol table exports (the program's own
// functions are not exported; the C++ runtime's template copies are).
bool exported(std::uintptr_t at) {
    Dl_info info{};
    return dladdr(reinterpret_cast<void*>(at), &info) != 0 && info.dli_sname != nullptr;
}

// Code that only passes a call on: this library, the C++ runtime, the C library, the unwinder.
bool passes_on(std::uintptr_t at) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(at), &info) == 0 || info.dli_fname == nullptr) {
        return false;
    }
    Dl_info self{};
    dladdr(reinterpret_cast<void*>(&in_text), &self);
    return info.dli_fbase == self.dli_fbase || std::strstr(info.dli_fname, "libstdc++") != nullptr ||
           std::strstr(info.dli_fname, "libc.so") != nullptr || std::strstr(info.dli_fname, "libgcc") != nullptr;
}

thread_local bool walking = false;

bool programs_own(const void* caller) {
    const auto at = reinterpret_cast<std::uintptr_t>(caller);
    if (!in_text(at)) {
        return false;
    }
    if (!exported(at)) {
        return true;
    }
    if (walking) {
        return false; // an allocation made while the stack is being read (the unwinder's own)
    }
    walking = true;
    void* frames[48];
    const int depth = backtrace(frames, 48);
    bool own = false;
    for (int i = 0; i < depth; ++i) {
        const auto frame = reinterpret_cast<std::uintptr_t>(frames[i]);
        if (in_text(frame) ? !exported(frame) : !passes_on(frame)) {
            own = in_text(frame);
            break;
        }
    }
    walking = false;
    return own;
}

// Counts a call made from `caller`; true when this is the one to fail.
bool fails(const void* caller, const char* what, std::size_t size) {
    if (!programs_own(caller)) {
        return false;
    }
    const auto at = reinterpret_cast<std::uintptr_t>(caller);
    ++counted;
    if (trace) {
        char line[160];
        std::snprintf(line, sizeof line, "fault_alloc: allocation %lu: %s of %zu bytes from %p (+%#lx)\n", counted,
                      what, size, caller, static_cast<unsigned long>(at - text_begin));
        say(line);
    }
    if (fail_at == 0 || (fail_from ? counted < fail_at : counted != fail_at)) {
        return false;
    }
    char line[160];
    std::snprintf(line, sizeof line, "fault_alloc: failing allocation %lu: %s of %zu bytes from %p\n", counted, what,
                  size, caller);
    say(line);
    return true;
}

void* new_or_throw(std::size_t size, const void* caller, const char* what) {
    if (fails(caller, what, size)) {
        throw std::bad_alloc();
    }
    void* p = __libc_malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void* new_or_null(std::size_t size, const void* caller, const char* what) {
    return fails(caller, what, size) ? nullptr : __libc_malloc(size == 0 ? 1 : size);
}

} // namespace

#define CALLER __builtin_extract_return_addr(__builtin_return_address(0))

extern "C" __attribute__((visibility("default"))) void* malloc(std::size_t size) {
    return fails(CALLER, "malloc", size) ? nullptr : __libc_malloc(size);
}

extern "C" __attribute__((visibility("default"))) void* calloc(std::size_t count, std::size_t size) {
    return fails(CALLER, "calloc", count * size) ? nullptr : __libc_calloc(count, size);
}

extern "C" __attribute__((visibility("default"))) void* realloc(void* pointer, std::size_t size) {
    return fails(CALLER, "realloc", size) ? nullptr : __libc_realloc(pointer, size);
}

__attribute__((visibility("default"))) void* operator new(std::size_t size) {
    return new_or_throw(size, CALLER, "operator new");
}
__attribute__((visibility("default"))) void* operator new[](std::size_t size) {
    return new_or_throw(size, CALLER, "operator new[]");
}
__attribute__((visibility("default"))) void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return new_or_null(size, CALLER, "operator new(nothrow)");
}
__attribute__((visibility("default"))) void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return new_or_null(size, CALLER, "operator new[](nothrow)");
}
// The runtime's operator delete frees with free(), which takes glibc's blocks from the above.

extern "C" __attribute__((visibility("default"))) SDL_Surface* SDL_CreateRGBSurface(Uint32 flags, int width, int height,
                                                                                    int depth, Uint32 rmask,
                                                                                    Uint32 gmask, Uint32 bmask,
                                                                                    Uint32 amask) {
    using Make = SDL_Surface* (*)(Uint32, int, int, int, Uint32, Uint32, Uint32, Uint32);
    static const auto real = reinterpret_cast<Make>(dlsym(RTLD_NEXT, "SDL_CreateRGBSurface"));
    if (fails(CALLER, "SDL_CreateRGBSurface", static_cast<std::size_t>(width) * static_cast<std::size_t>(height))) {
        SDL_SetError("Out of memory (fault_alloc)");
        return nullptr;
    }
    return real(flags, width, height, depth, rmask, gmask, bmask, amask);
}

extern "C" __attribute__((visibility("default"))) SDL_Surface*
SDL_ConvertSurface(SDL_Surface* source, SDL_PixelFormat* format, Uint32 flags) {
    using Convert = SDL_Surface* (*)(SDL_Surface*, SDL_PixelFormat*, Uint32);
    static const auto real = reinterpret_cast<Convert>(dlsym(RTLD_NEXT, "SDL_ConvertSurface"));
    if (fails(CALLER, "SDL_ConvertSurface", 0)) {
        SDL_SetError("Out of memory (fault_alloc)");
        return nullptr;
    }
    return real(source, format, flags);
}
