// Placeholder until the X11 box lands: shows nothing.
#include "app/error_box.h"

bool error_box_show(const char*, const char*, NativeWindow) { return false; }
