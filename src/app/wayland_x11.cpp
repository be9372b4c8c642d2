// The game on SDL's own Wayland driver (SDL3 beneath the layer takes Wayland whenever a compositor is
// named; SDL2 with SDL_VIDEODRIVER=wayland): the SDL 1.2 API gives no handle to the compositor, so
// what the game needs to know of it is asked of the compositor's socket and of SDL2's API, which the
// layer has loaded.
#include "app/platform.h"

#include "app/fatal.h"
#include "app/platform_x11.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL.h>

#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// SDL2's SDL_SetHintWithPriority, from the library the layer has loaded (the real SDL2 or the layer
// over SDL3), or null (the classic SDL 1.2 library loads none). The library stays loaded: the layer
// holds it. The hints are set with SDL_HINT_OVERRIDE (2): SDL2's layer over SDL3 sets its own
// defaults when SDL starts, after the game's.
using SetHint = int (*)(const char*, const char*, int);
constexpr int HINT_OVERRIDE = 2;

SetHint sdl2_set_hint() {
    void* sdl2 = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (sdl2 == nullptr) {
        return nullptr;
    }
    auto set_hint = reinterpret_cast<SetHint>(dlsym(sdl2, "SDL_SetHintWithPriority"));
    dlclose(sdl2);
    return set_hint;
}

bool on_wayland() {
    char driver[64] = "";
    return SDL_VideoDriverName(driver, sizeof driver) != nullptr && std::strcmp(driver, "wayland") == 0;
}

} // namespace

bool wayland_compositor_answers() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == '\0') {
        return false;
    }
    // A name is a socket in XDG_RUNTIME_DIR, unless it is a path of its own.
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int length = name[0] == '/' ? std::snprintf(address.sun_path, sizeof address.sun_path, "%s", name)
                                      : std::snprintf(address.sun_path, sizeof address.sun_path, "%s/%s",
                                                      folder != nullptr ? folder : "", name);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof address.sun_path) {
        return false;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return true; // nothing is known of the compositor: take it as there
    }
    // A compositor that is ending may still take a connection: it answers when it replies to a
    // wl_display.sync (object 1, opcode 0, new callback 2; the words in the host's byte order) within
    // a second.
    bool answers = false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::uint32_t sync[3] = {1, 12u << 16, 2};
        pollfd reply{fd, POLLIN, 0};
        char byte = 0;
        answers = send(fd, sync, sizeof sync, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof sync) &&
                  poll(&reply, 1, 1000) == 1 && recv(fd, &byte, 1, 0) == 1;
    }
    close(fd);
    return answers;
}

void wayland_hints_before_init() {
    // At output scale 2, SDL3 by default makes the 400x240 window 400x240 output pixels, half the
    // size a window has at scale 1: the page would be hard to read on exactly the screens with the
    // most pixels. Without "scale to display" the window is 400x240 in the desktop's own units, as
    // every window that does not draw at the output's scale itself, and the compositor doubles its
    // pixels. The real SDL2 does so already; a value the player set is left as it is.
    if (SetHint set_hint = sdl2_set_hint(); set_hint != nullptr && std::getenv("SDL_VIDEO_WAYLAND_SCALE_TO_DISPLAY") == nullptr) {
        set_hint("SDL_VIDEO_WAYLAND_SCALE_TO_DISPLAY", "0", HINT_OVERRIDE);
    }
}

void platform_name_window() {
    if (!on_wayland()) {
        return; // on X11 SDL names the window's class after the program, as the menu entry's StartupWMClass says
    }
    // Wayland desktops match a window to its menu entry by the app_id, which SDL3 takes from this
    // hint when it makes the window (by default it is the program's file name). Set here, on the
    // Wayland driver only: on X11, SDL3 would name the window's class after it too. The real SDL2
    // reads its Wayland app_id from the environment alone (SDL_VIDEO_WAYLAND_WMCLASS, at SDL_Init),
    // which the game leaves to the player.
    if (SetHint set_hint = sdl2_set_hint(); set_hint != nullptr) {
        set_hint("SDL_APP_ID", VELMORA_APP_ID, HINT_OVERRIDE);
    }
}

void platform_check_quit() {
    // SDL's Wayland driver turns a compositor that has gone into a quit event.
    if (on_wayland() && !wayland_compositor_answers()) {
        const char* name = std::getenv("WAYLAND_DISPLAY");
        fatal_error("Lost the connection to the Wayland compositor (WAYLAND_DISPLAY \"%s\")", name != nullptr ? name : "");
    }
}
