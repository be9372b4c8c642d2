// The native modal message box used by fatal_error. One implementation per platform
// (error_box_x11.cpp here).
#pragma once
#include "app/app.h"

// Shows a modal box with the error icon, the given title, the whole text (wrapped to fit) and one
// OK button, transient for `owner` when it is not 0, and waits until it is dismissed. Returns false
// without showing anything when no display can be reached.
bool error_box_show(const char* title, const char* text, NativeWindow owner);
