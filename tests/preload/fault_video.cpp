// Makes setting a video mode fail, through LD_PRELOAD, as on a display whose server has no OpenGL:
//   VELMORA_VIDEO_FAULT=null    SDL_SetVideoMode returns null with an error set
//   VELMORA_VIDEO_FAULT=no-gl   it sets the mode without SDL_OPENGL and returns that surface, so the
//                               window exists but has no GL context
// Any other value (or none) leaves SDL_SetVideoMode alone.
#include <SDL/SDL.h> // no SDL include path here: the preloads are built without it
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

extern "C" __attribute__((visibility("default"))) SDL_Surface* SDL_SetVideoMode(int width, int height, int bpp,
                                                                                Uint32 flags) {
    using SetMode = SDL_Surface* (*)(int, int, int, Uint32);
    static const auto real = reinterpret_cast<SetMode>(dlsym(RTLD_NEXT, "SDL_SetVideoMode"));
    const char* fault = std::getenv("VELMORA_VIDEO_FAULT");
    if (fault != nullptr && std::strcmp(fault, "null") == 0) {
        SDL_SetError("Couldn't find matching GLX visual (fault_video)");
        return nullptr;
    }
    if (fault != nullptr && std::strcmp(fault, "no-gl") == 0) {
        return real(width, height, bpp, flags & ~static_cast<Uint32>(SDL_OPENGL));
    }
    return real(width, height, bpp, flags);
}
