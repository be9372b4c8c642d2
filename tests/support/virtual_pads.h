// Virtual joysticks for tests, made through the virtual joystick API of the SDL2 library that the
// SDL 1.2 layer runs on. Header-only and free of gtest, so that preload libraries can use it too.
//
// Order of use in a process:
//   1. vpad::attach(...) once per pad, before the SDL 1.2 SDL_Init: the SDL 1.2 layer lists the
//      joysticks once, when its joystick subsystem starts, and never sees later attachments.
//   2. SDL_Init(... | SDL_INIT_JOYSTICK) and opening the pads through the SDL 1.2 API
//   (pads_detect).
//   3. vpad::open(index), then set_axis / set_button / set_hat. Changes become SDL 1.2 events at
//   the
//      next event pump; several changes of one control between two pumps merge into one event with
//      the last value, and a press and release between two pumps produce nothing: pump between
//      steps.
//
// No SDL2 header is used: the few prototypes needed are declared here and looked up with dlsym.
#pragma once
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace vpad {

inline constexpr std::uint32_t SDL2_INIT_JOYSTICK = 0x200;
inline constexpr int SDL2_JOYSTICK_TYPE_GAMECONTROLLER = 1;

// Hat values, as in both SDL versions.
inline constexpr std::uint8_t HAT_CENTERED = 0x00;
inline constexpr std::uint8_t HAT_UP = 0x01;
inline constexpr std::uint8_t HAT_RIGHT = 0x02;
inline constexpr std::uint8_t HAT_DOWN = 0x04;
inline constexpr std::uint8_t HAT_LEFT = 0x08;

// An SDL2 joystick handle (SDL2's SDL_Joystick*, which is not the SDL 1.2 type of the same name).
using Joystick2 = void*;

struct Sdl2Api {
    void* library = nullptr;
    int (*init_subsystem)(std::uint32_t flags) = nullptr;
    int (*attach_virtual)(int type, int naxes, int nbuttons, int nhats) = nullptr;
    Joystick2 (*joystick_open)(int device_index) = nullptr;
    int (*set_virtual_axis)(Joystick2 joystick, int axis, std::int16_t value) = nullptr;
    int (*set_virtual_button)(Joystick2 joystick, int button, std::uint8_t value) = nullptr;
    int (*set_virtual_hat)(Joystick2 joystick, int hat, std::uint8_t value) = nullptr;
    const char* (*get_error)() = nullptr;
    std::string failure; // empty once every symbol was found
};

template <typename F> inline bool lookup(Sdl2Api& api, F& slot, const char* name) {
    void* symbol = dlsym(api.library, name);
    if (symbol == nullptr) {
        api.failure = std::string("libSDL2 lacks ") + name;
        return false;
    }
    slot = reinterpret_cast<F>(symbol);
    return true;
}

// The SDL2 library, opened once (the same instance the SDL 1.2 layer loads) with its joystick
// subsystem started. Check `failure` before use.
inline Sdl2Api& sdl2() {
    static Sdl2Api api = [] {
        Sdl2Api a;
        a.library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
        if (a.library == nullptr) {
            const char* why = dlerror();
            a.failure = std::string("cannot load libSDL2-2.0.so.0: ") + (why ? why : "?");
            return a;
        }
        if (!lookup(a, a.init_subsystem, "SDL_InitSubSystem") ||
            !lookup(a, a.attach_virtual, "SDL_JoystickAttachVirtual") ||
            !lookup(a, a.joystick_open, "SDL_JoystickOpen") ||
            !lookup(a, a.set_virtual_axis, "SDL_JoystickSetVirtualAxis") ||
            !lookup(a, a.set_virtual_button, "SDL_JoystickSetVirtualButton") ||
            !lookup(a, a.set_virtual_hat, "SDL_JoystickSetVirtualHat") || !lookup(a, a.get_error, "SDL_GetError")) {
            return a;
        }
        if (a.init_subsystem(SDL2_INIT_JOYSTICK) != 0) {
            a.failure = std::string("SDL2 joystick subsystem: ") + a.get_error();
        }
        return a;
    }();
    return api;
}

inline bool ready() {
    return sdl2().failure.empty();
}
inline const std::string& failure() {
    return sdl2().failure;
}

// Attaches a game-controller-type virtual pad; returns its device index, or -1 (see failure()).
inline int attach(int axes, int buttons, int hats) {
    Sdl2Api& api = sdl2();
    if (!api.failure.empty()) {
        return -1;
    }
    int index = api.attach_virtual(SDL2_JOYSTICK_TYPE_GAMECONTROLLER, axes, buttons, hats);
    if (index < 0) {
        api.failure = std::string("SDL_JoystickAttachVirtual: ") + api.get_error();
    }
    return index;
}

// SDL2's own handle of an attached pad, through which its controls are set; null on failure.
inline Joystick2 open(int device_index) {
    Sdl2Api& api = sdl2();
    if (!api.failure.empty()) {
        return nullptr;
    }
    Joystick2 joystick = api.joystick_open(device_index);
    if (joystick == nullptr) {
        api.failure = std::string("SDL2 SDL_JoystickOpen: ") + api.get_error();
    }
    return joystick;
}

// Each returns false when SDL2 refuses the change (bad handle or control number).
inline bool set_axis(Joystick2 joystick, int axis, std::int16_t value) {
    return sdl2().set_virtual_axis(joystick, axis, value) == 0;
}
inline bool set_button(Joystick2 joystick, int button, bool pressed) {
    return sdl2().set_virtual_button(joystick, button, pressed ? 1 : 0) == 0;
}
inline bool set_hat(Joystick2 joystick, int hat, std::uint8_t value) {
    return sdl2().set_virtual_hat(joystick, hat, value) == 0;
}

} // namespace vpad
