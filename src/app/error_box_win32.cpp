// The error box on Windows: the system's own modal message box, owned by the game window so that it
// stays above it and the window takes no input while the box is up. It asks to be the foreground
// window, so that it has the keyboard (Return dismisses it) also when the game was not in front;
// Windows may still refuse a program in the background that, and flashes its button instead.
#include "app/error_box.h"

#include <windows.h>

bool error_box_show(const char* title, const char* text, NativeWindow owner) {
    return MessageBoxA(owner, text, title, MB_OK | MB_ICONERROR | MB_SETFOREGROUND) != 0;
}
