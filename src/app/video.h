// Video mode changes and the one fixed drawing state every draw relies on.
#pragma once
#include "app/platform.h"

#include <cstddef>
#include <cstdint>

enum VideoMode : std::uint8_t {
    VIDEO_WINDOW = 0,     // framed, fixed size
    VIDEO_RESIZABLE = 1,  // framed, user-resizable
    VIDEO_DESKTOP = 2,    // frameless, desktop size (the given size is ignored)
    VIDEO_BORDERLESS = 3, // frameless, given size
};

// The desktop's size at start-up (the low 16 bits of SDL's current_w and current_h, read before any
// mode is set): the size of VIDEO_DESKTOP.
extern std::uint16_t desktop_width;
extern std::uint16_t desktop_height;
// Reads the desktop size; called once at start-up, before the first mode.
void desktop_query();

// Drawable size of the last video_set_mode call; 0 before the first.
extern std::uint16_t screen_width;
extern std::uint16_t screen_height;

// SDL flags of a mode value; 0 for a value of 4 or more (no mode is set for those).
std::uint32_t video_mode_flags(std::uint8_t mode);

// Sets the mode (any value of 4 or more sets none), the viewport, drops every GL texture, loads the
// pixel projection (origin top-left, y down), enables texturing, blending and the two client arrays,
// sets the clear colour (dark blue: 0, 0, 0.2, 0), then records the size. All of it is set again on
// every call, as a mode change may have made a new GL context. A mode that SDL cannot set (or one that shows no window)
// ends the program through fatal_error.
void video_set_mode(std::uint16_t width, std::uint16_t height, std::uint8_t mode);

// The size a resize event of `width` x `height` is followed with (by video_set_mode in the resizable
// mode): video_resize_follow applied to the sizes the platform has seen the window take.
void video_resize_size(std::uint16_t& width, std::uint16_t& height);

// The resize decision. Events queue behind one another, and when the window is resized faster than
// they are handled, an event may tell a size the window has had and left since it was queued:
// following it would resize the window back. The queue is emptied in every pass, so an event was
// queued in this pass or the one before. `seen` holds the sizes the window took, oldest first, the
// last its size now, each with the pass in which it was seen; `pass` is the current one. The asked
// size is replaced by the window's size now only when the window had it in this pass or the one before
// and has left it since; any other (the window's size now, one it left longer ago, one it never had,
// as for an event another part of the program sent) is followed as it is.
WindowSizeSeen video_resize_follow(std::uint16_t width, std::uint16_t height, const WindowSizeSeen* seen,
                                   std::size_t count, std::uint32_t pass);
