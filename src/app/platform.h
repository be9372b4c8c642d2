// What differs between the platforms the game runs on: the native window handle, the few start-up
// checks one platform needs, and the error box (error_box.h). One file per platform implements it
// (platform_x11.cpp, platform_win32.cpp); the build compiles the files of its platform only
// (*_x11.cpp on Linux, *_win32.cpp on Windows), so that shared code carries no platform conditionals.
#pragma once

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

// Run right before and right after SDL_Init. SDL_Init connects to the window system, and one that
// takes the connection and never answers (on X11: a stopped server, a socket nobody serves, an
// authority file that is a FIFO) would hold it for ever: after a few seconds (X11: 10) the game ends
// through fatal_error instead, without the error box, which could not come up either. From
// platform_init_end on, SIGTERM and SIGINT, which SDL turns into a quit event, also end the process a
// few seconds (X11: 3) after they arrive when the game has not quit by then, being held inside a call
// that does not return (a window system that does not answer, a driver that waits for ever); it then
// ends by that signal, with a line on standard error.
void platform_init_begin();
void platform_init_end();

// Whether the window system may still show the error box: false once it has been found not to answer.
bool platform_window_system_answers();

// Runs right after SDL_Init: ends through fatal_error when the video driver SDL picked cannot show
// the game window (on X11, SDL falls back to invisible drivers when no display can be reached).
void platform_check_video();

// Runs when SDL_Init has failed, before the game reports SDL's own reason: ends through fatal_error
// with the window system's reason when that is what stopped SDL (on X11, a server that refused the
// connection or a system out of descriptors, which SDL words as a display it could not open);
// returns otherwise.
void platform_explain_init_failure();

// The game's window in SDL's window-manager information, or none when it names no window.
NativeWindow platform_window(const SDL_SysWMinfo& info);

// The largest window width or height the windowing system holds (the GL driver's own limits are
// checked apart from this).
std::uint16_t platform_window_limit();

// Runs after every video mode change, with the largest side the new mode can hold: from then on the
// platform keeps the window that GL presents into within it (see platform_window_hold), and the
// window's size hints say that no larger size is to be asked of it (a window manager then refuses
// larger sizes itself).
void platform_window_watch(std::uint16_t limit);

// Runs after a pass's event poll, right before the pass draws its frame. Another program may resize
// the game window at any moment, also to a size the driver cannot present into; the driver takes the
// window's size for the frame's buffers at the frame's first drawing call, and the frame would then
// fail inside the driver before the game's next event poll could follow the resize with a mode it
// holds. A window found larger than the limit is brought back within it here, before the frame is
// drawn; the resize event that this causes then sets the mode. With its watch connection (X11), a pass
// makes no system call for the hold while nothing has changed; without it (refused by a server at its
// client limit, or lost) the hold asks the window's size of the server in every pass.
void platform_window_hold();

// A resize event of this size arrived. Events queue behind one another, and when the window is
// resized faster than they are handled, an event may tell a size the window has had and left since:
// following it would resize the window back. Such a size is replaced by the window's latest one; any
// other (the latest, or one the window never had, as for an event another part of the program sent)
// stays as it is.
void platform_window_resized(std::uint16_t& width, std::uint16_t& height);
