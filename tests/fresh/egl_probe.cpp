// What SDL 3's Wayland driver needs for the game's GL window, checked on an installed system: it
// loads "libEGL.so.1" at run time (SDL only recommends the package that has it, so a package that
// forgets it fails on every Wayland start with "Could not load EGL library"), and EGL needs a vendor
// driver (Mesa's) to initialise a display. The probe does the same on the X display of $DISPLAY,
// where the fresh trees have one: it loads the library as SDL does, initialises the default display
// and prints the vendor. Exit status 0 when both work, 1 (with the reason) when not.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

namespace {

using EglDisplay = void*;
using GetDisplay = EglDisplay (*)(void*);
using Initialize = unsigned (*)(EglDisplay, std::int32_t*, std::int32_t*);
using QueryString = const char* (*)(EglDisplay, std::int32_t);
using Terminate = unsigned (*)(EglDisplay);
constexpr std::int32_t egl_vendor = 0x3053;

} // namespace

int main() {
    void* library = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "egl_probe: cannot load libEGL.so.1: %s\n", dlerror());
        return 1;
    }
    auto get_display = reinterpret_cast<GetDisplay>(dlsym(library, "eglGetDisplay"));
    auto initialize = reinterpret_cast<Initialize>(dlsym(library, "eglInitialize"));
    auto query_string = reinterpret_cast<QueryString>(dlsym(library, "eglQueryString"));
    auto terminate = reinterpret_cast<Terminate>(dlsym(library, "eglTerminate"));
    if (get_display == nullptr || initialize == nullptr || query_string == nullptr || terminate == nullptr) {
        std::fprintf(stderr, "egl_probe: libEGL.so.1 lacks the EGL 1.0 functions\n");
        return 1;
    }
    EglDisplay display = get_display(nullptr);
    std::int32_t major = 0;
    std::int32_t minor = 0;
    if (display == nullptr || initialize(display, &major, &minor) == 0) {
        std::fprintf(stderr, "egl_probe: EGL has no driver for the display (no vendor library installed?)\n");
        return 1;
    }
    std::printf("EGL %d.%d, vendor %s\n", major, minor, query_string(display, egl_vendor));
    terminate(display);
    return 0;
}
