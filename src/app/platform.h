// What differs between the platforms the game runs on: the native window handle, the start-up checks
// and signals one platform needs, the window hold, and the error box (error_box.h). Contracts only:
// the files of each platform implement them (*_x11.cpp on Linux, *_win32.cpp on Windows), and the
// build compiles the files of its platform only, so that shared code carries no platform conditionals.
#pragma once

#include <cstddef>
#include <cstdint>

struct SDL_SysWMinfo;

#ifdef _WIN32
struct HWND__;
// A native window handle: on Windows an HWND (null for none).
using NativeWindow = HWND__*;
#else
// A native window handle: on X11 the XID of a top-level window (0 for none).
using NativeWindow = unsigned long;
#endif

// Runs first in app_start, before SDL_Init: puts the process into the state the platform needs (on
// X11: standard descriptors open, writes into a closed pipe failing instead of ending the process, and
// X errors and a lost X connection reported through fatal_error).
void platform_start();

// Runs before SDL_Init (and before platform_init_begin): ends through fatal_error when the platform
// can already tell that SDL will find no window system it can show the game on, where SDL would
// otherwise not come back to say so (on Linux, the classic SDL 1.2 library without a display).
void platform_check_display();

// Run right before and right after SDL_Init. SDL_Init connects to the window system, and one that
// takes the connection and never answers (on Linux: a stopped X server, a socket nobody serves, an
// authority file that is a FIFO) holds it for ever. From platform_init_begin on, SIGTERM and SIGINT
// are the game's own: until platform_init_end, one of them ends the game by that signal with a line
// on standard error that names the window system it waited for; after it, the first one asks the loop
// to quit (see platform_pass_begin), and any later one ends the game by the signal's own action, so
// that a game held inside a call that does not return can still be ended. A signal ignored when the
// game started stays ignored. No clock ends the game.
void platform_init_begin();
void platform_init_end();

// Runs first in every loop pass, before the event poll: a quit signal that arrived since the last
// pass becomes a quit event in SDL's queue, which that poll then reports.
void platform_pass_begin();

// Runs right after SDL_Init: ends through fatal_error when the video driver SDL picked cannot show
// the game window (on X11, SDL falls back to invisible drivers when no display can be reached).
void platform_check_video();

// Runs when SDL_Init has failed, before the game reports SDL's own reason: ends through fatal_error
// with the window system's reason when that is what stopped SDL (on X11, a server that refused the
// connection or a system out of descriptors, which SDL words as a display it could not open);
// returns otherwise.
void platform_explain_init_failure();

// Runs before the first video mode: names the window to come as the desktop's menu entry does (on
// Wayland SDL's app_id, by default the program's file name, is set to the entry's name).
void platform_name_window();

// Runs when a quit event ends the game: ends through fatal_error when the quit stands for a lost
// window system (SDL's Wayland driver turns a compositor that has gone into a quit event).
void platform_check_quit();

// The game's window in SDL's window-manager information, or none when it names no window.
NativeWindow platform_window(const SDL_SysWMinfo& info);

// The largest window width or height the windowing system holds (the GL driver's own limits are
// checked apart from this).
std::uint16_t platform_window_limit();

// Runs right before every video mode change: resizes SDL makes for the mode are SDL's own again,
// carried out by the server at once (see platform_window_watch, which takes them back after it).
void platform_window_before_mode();

// Runs after every video mode change, with the largest side the new mode can hold: from then on the
// platform keeps the window that GL presents into within it (see platform_window_hold), and the
// window's size hints say that no larger size is to be asked of it (a window manager then refuses
// larger sizes itself). Where no manager runs, the platform may take the window's resizes for itself
// (X11: the layer's window, whose resizes by any other client become requests that the hold carries
// out within the limit).
void platform_window_watch(std::uint16_t limit);

// Runs after a pass's event poll, right before the pass draws its frame. Another program may resize
// the game window at any moment, also to a size the driver cannot present into; the driver takes the
// window's size for the frame's buffers at the frame's first drawing call, and the frame would then
// fail inside the driver before the game's next event poll could follow the resize with a mode it
// holds. A window found larger than the limit is brought back within it here, before the frame is
// drawn; the resize event that this causes then sets the mode. With its watch connection (X11), this
// and platform_window_hold_before_present each cost one non-blocking check of that connection while
// nothing has changed; without it (refused by a server at its client limit, or lost) each asks the
// window's size of the server. Nothing of the hold runs between passes.
void platform_window_hold();

// The same hold again right before the frame is presented, in the same pass (not counted as one). A
// runtime that draws the frame into a buffer of its own and copies it into the window when it
// presents (the SDL 1.2 compatibility layer's GL scaling) has the driver take the window's size
// there, not at the frame's first drawing call: a resize from outside while the frame was drawn
// would otherwise reach the driver unheld.
void platform_window_hold_before_present();

// A size the window a manager manages took, and the pass (counted by platform_window_hold) in which
// the platform heard of it.
struct WindowSizeSeen {
    std::uint16_t width;
    std::uint16_t height;
    std::uint32_t pass;
};

// The sizes the window a manager manages has taken, as far as the platform has heard of them now:
// oldest first, the last one its size now, at most a few hundred; `pass` receives the current pass.
// Returns 0 when the platform keeps no such record (then a resize event is followed as it is).
std::size_t platform_window_sizes(const WindowSizeSeen*& sizes, std::uint32_t& pass);
