// The error box as test programs have it: a test that ends in fatal_error has failed (or is a death
// test expecting it), and a modal box would hold it until CTest's timeout. This definition takes the
// place of the platform's box in every test program that links it (the build links it into all but
// the tests of the box itself); the program is none the wiser. It shows nothing: fatal_error has
// written the message to standard error already, under the name of the running test, and it then
// exits with -1 at once. Tests that compare standard error see exactly what the program wrote.
#include "app/error_box.h"

bool error_box_show(const char*, const char*, NativeWindow) {
    return false;
}
