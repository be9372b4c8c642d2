// The animated window icon cut from the character sheet "MyChar".
//
// The sheet is read in 16x16 cells; the frames are the first three cells of its second row
// (x 0-15, 16-31, 32-47 at y 16-31), each enlarged to 32x32. Black, as the sheet's format maps it,
// is the sheet's transparent colour; in the frames pixel value 0 is transparent.
#pragma once
#include <SDL.h>
#include <cstddef>
#include <cstdint>

// Frames 0, 1 and 2: 32x32, 32 bits with SDL's default masks, colour key 0. Null until the first
// icon_frames_load; replaced as a whole by every later one.
extern SDL_Surface* icon_frames[3];
// The frame icon_animate set as the window icon last (null after a rebuild); never a stale frame.
extern SDL_Surface* icon_shown;

// Rebuilds the three 32x32 frames from the sheet and shows frame 0. Called by assets_locate.
// A missing sheet (in image_load) or surfaces that cannot be made end the program through fatal_error.
void icon_frames_load();
// Once per loop pass: shows frame 0, 1, 0, 2 for 250 ms each; nothing at all before there are frames.
void icon_animate();

// ---- Decisions, kept apart from SDL so that they can be checked directly.

inline constexpr std::uint32_t ICON_STEP_MS = 250;
// The frame shown in each quarter of a second of the tick count.
inline constexpr std::uint8_t ICON_PHASE_FRAMES[4] = {0, 1, 0, 2};

// The frame for a tick reading: frames 0, 1, 0, 2 for 250 ms each, from every multiple of 1000 ms.
constexpr std::uint8_t icon_frame_for_ticks(std::uint32_t ticks) {
    return ICON_PHASE_FRAMES[ticks / ICON_STEP_MS % 4];
}

// Pixel doubling: every source pixel of `bytes_per_pixel` bytes becomes a 2x2 block in the target,
// copied byte by byte; every target row (2 * height of them, 2 * width pixels each) is written in
// full, in order. The target must hold 2 * height rows of `target_pitch` bytes.
void icon_double_pixels(const std::uint8_t* source, std::size_t source_pitch, std::size_t width, std::size_t height,
                        std::size_t bytes_per_pixel, std::uint8_t* target, std::size_t target_pitch);

// Keeps only the `colour_bits` of every 32-bit pixel of a width x height image. A frame's fourth
// byte carries no colour, yet a runtime may fill it (with 0xFF, say) when it loads or blits a 32-bit
// sheet; cleared, every black pixel is 0, which the frame's colour key makes transparent on every
// runtime, and every other pixel is its colour alone.
void icon_keep_colour_bits(std::uint8_t* pixels, std::size_t pitch, std::size_t width, std::size_t height,
                           std::uint32_t colour_bits);
