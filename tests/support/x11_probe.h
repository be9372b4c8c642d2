// Reads the X server the way a player's desktop would see it: windows by title, their properties,
// geometry and pixels. Opens its own X connection.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace probe {

struct XConn; // an X connection of the probe's own

XConn* x_open(); // null when no display is reachable
void x_close(XConn* conn);

// Top-level (mapped or not) windows whose WM_NAME or _NET_WM_NAME equals `title`.
std::vector<unsigned long> x_find_windows(XConn* conn, const std::string& title);
// Waits up to timeout_ms for such a window; 0 when none appeared.
unsigned long x_wait_window(XConn* conn, const std::string& title, int timeout_ms);

std::string x_window_name(XConn* conn, unsigned long window);
// A property of 32-bit items (CARDINAL, ATOM, WINDOW): the items as unsigned longs.
std::vector<unsigned long> x_property32(XConn* conn, unsigned long window, const char* property);
// The process id of the client that made the window, as the server knows it from the connection
// (the X-Resource extension); 0 when the server cannot tell. Unlike _NET_WM_PID it does not depend
// on what the client wrote: the classic SDL 1.2 library writes its pid as a 32-bit value where Xlib
// reads a long, which on a 64-bit big-endian machine gives another number.
unsigned long x_client_pid(XConn* conn, unsigned long window);
// The names of the atoms a property lists (for _NET_WM_STATE, _NET_WM_WINDOW_TYPE).
std::vector<std::string> x_property_atoms(XConn* conn, unsigned long window, const char* property);
unsigned long x_transient_for(XConn* conn, unsigned long window);
// The window still exists; it exists and it and its ancestors are mapped.
bool x_exists(XConn* conn, unsigned long window);
bool x_viewable(XConn* conn, unsigned long window);

struct Geometry {
    int x, y; // position of the window's origin on the root window
    unsigned w, h;
};
Geometry x_geometry(XConn* conn, unsigned long window);
Geometry x_root_geometry(XConn* conn);

// A window manager runs (it has taken the root window's substructure redirect), and whether it lists
// a hint or state among those it carries out (the root's _NET_SUPPORTED).
bool x_window_manager_runs(XConn* conn);
bool x_manager_supports(XConn* conn, const char* atom);

// WM_NORMAL_HINTS minimum and maximum sizes (0 when absent).
struct SizeHints {
    int min_w, min_h, max_w, max_h;
};
SizeHints x_size_hints(XConn* conn, unsigned long window);

// The window's pixels as 0xRRGGBB words, row by row (empty when the window cannot be read).
std::vector<std::uint32_t> x_pixels(XConn* conn, unsigned long window, unsigned& width, unsigned& height);
// What the screen shows where the window is, whatever window drew it (a program under Wine draws
// OpenGL into a child window of its own, and the top-level window's own content reads black).
std::vector<std::uint32_t> x_screen_pixels(XConn* conn, unsigned long window, unsigned& width, unsigned& height);

// Makes sure an atom exists on the server (some clients set a property only when its atom exists).
void x_intern(XConn* conn, const char* name);

// Sends a WM_DELETE_WINDOW client message, as a window manager's close button does.
void x_send_delete(XConn* conn, unsigned long window);

} // namespace probe
