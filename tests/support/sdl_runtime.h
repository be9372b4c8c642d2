// Which SDL 1.2 library a test runs on. The test entries named *_classic run with Debian's classic
// library (unpacked by scripts/classic-sdl.sh) first on LD_LIBRARY_PATH and VELMORA_CLASSIC_SDL
// naming its folder; every other entry runs on the installed compatibility layer. Every test program
// checks at start that the library it loaded is the one its entry names (sdl_runtime.cpp), so that a
// run meant for one library cannot pass on the other.
#pragma once

#include <sys/types.h>

#include <string>

namespace sdl_runtime {

// The classic library's folder when the test runs on it; empty otherwise.
std::string classic_folder();
inline bool classic() {
    return !classic_folder().empty();
}

// Which SDL a process runs beneath its SDL 1.2 layer: "SDL3" when it mapped libSDL3 (the SDL2 layer
// over SDL3), "SDL2" when it mapped only libSDL2, "" when neither (the classic library).
std::string beneath(pid_t pid);
// What the test's entry names (VELMORA_SDL_BENEATH: SDL2 or SDL3), or "" when it names none. Every
// program the test starts is checked against it (e2e::start), and so is the test program itself.
std::string expected_beneath();

// The file a process mapped libSDL-1.2.so.0 from, its links resolved (empty when it mapped none).
std::string library_of(pid_t pid);

// Empty when the process mapped the same SDL 1.2 library as the test program (whose own library is
// checked before its first test); else what it mapped instead.
std::string mismatch(pid_t pid);

} // namespace sdl_runtime
