// What the X11 platform file offers beyond platform.h, for its tests.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>

// The report of an X error: "X error: <Xlib's text for the code>, in request <name> (opcode
// <major>.<minor>)". The request's name comes from Xlib's error database: a core request's own name,
// for an extension the entry "<extension>.<minor>" (found by the major opcode among the extensions the
// display has set up), and that key itself when the database has none. Reads only what the display
// holds already and sends no request, so that an error handler can call it. Truncated to fit `size`.
void x_error_message(Display* display, const XErrorEvent& error, char* message, std::size_t size);
