// Linked into the Windows test programs in place of the real box: shows nothing and reports that,
// as the box does on Linux where the tests run their fatal paths without a display. Defined here,
// the library's box is not linked in at all.
#include "app/error_box.h"

bool error_box_show(const char*, const char*, NativeWindow) {
    return false;
}
