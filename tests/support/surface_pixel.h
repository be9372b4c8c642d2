// A surface's pixel value as SDL means it: the native word of 1, 2, 3 or 4 bytes that SDL_GetRGB
// and the surface's masks read, on either byte order.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <cstring>

namespace surface_pixel {

// The value of pixel (x, y); the caller locks the surface where SDL needs it.
inline Uint32 value_at(const SDL_Surface* surface, int x, int y) {
    const auto* p = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch +
                    x * surface->format->BytesPerPixel;
    switch (surface->format->BytesPerPixel) {
    case 1:
        return p[0];
    case 2: {
        Uint16 value = 0;
        std::memcpy(&value, p, sizeof value);
        return value;
    }
    case 3: // three bytes, the word's highest first on a big-endian machine
        return SDL_BYTEORDER == SDL_BIG_ENDIAN ? Uint32{p[0]} << 16 | Uint32{p[1]} << 8 | p[2]
                                               : Uint32{p[2]} << 16 | Uint32{p[1]} << 8 | p[0];
    default: {
        Uint32 value = 0;
        std::memcpy(&value, p, sizeof value);
        return value;
    }
    }
}

} // namespace surface_pixel
