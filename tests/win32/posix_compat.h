// Included before every test source of the Windows build: the few POSIX calls the shared tests make,
// in the C runtime's terms.
#pragma once
#include <cstdlib>

// Removes a variable from the environment (an empty value removes it in the C runtime).
inline int unsetenv(const char* name) {
    return _putenv_s(name, "");
}
