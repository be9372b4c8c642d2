/*
 * Finds out which SDL libraries a process has mapped by searching its /proc maps text, and
 * compares that with what the environment variables ask for. Paths from both sides go through the
 * same link resolution, so two names of one file compare equal. The check of the test program
 * itself registers during static initialisation and runs before the first test. Later comparisons
 * of started programs use the test program's own library as their reference.
 */
#include "support/sdl_runtime.h"

#include "support/proc_file.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace sdl_runtime {

namespace {

std::string resolved(const std::string& path) {
    // With an error code, canonical reports a missing path here instead of throwing, and the path
    // is then kept as given.
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::canonical(path, error);
    return error ? path : canonical.string();
}

} // namespace

std::string classic_folder() {
    const char* folder = std::getenv("VELMORA_CLASSIC_SDL");
    return folder != nullptr && *folder != '\0' ? resolved(folder) : "";
}

std::string library_of(pid_t pid) {
    std::istringstream maps(proc_text(pid, "maps"));
    for (std::string line; std::getline(maps, line);) {
        // The columns before the file name (addresses, permissions, offset, device, inode) hold no
        // slash, so the first one starts the path.
        const std::size_t path = line.find('/');
        if (path != std::string::npos && line.find("/libSDL-1.2.so", path) != std::string::npos) {
            return resolved(line.substr(path));
        }
    }
    return "";
}

std::string beneath(pid_t pid) {
    std::istringstream maps(proc_text(pid, "maps"));
    bool sdl2 = false;
    for (std::string line; std::getline(maps, line);) {
        // SDL3 decides at once because libSDL2 may be mapped beside it; "SDL2" can only be
        // concluded once the last line has been seen.
        if (line.find("/libSDL3.so") != std::string::npos) {
            return "SDL3";
        }
        sdl2 = sdl2 || line.find("/libSDL2-2.0.so") != std::string::npos;
    }
    return sdl2 ? "SDL2" : "";
}

std::string expected_beneath() {
    const char* name = std::getenv("VELMORA_SDL_BENEATH");
    return name != nullptr ? name : "";
}

std::string mismatch(pid_t pid) {
    const std::string library = library_of(pid);
    const std::string own = library_of(getpid());
    if (library != own) {
        return "runs on " + (library.empty() ? std::string("no libSDL-1.2.so.0") : library) + ", not on " + own;
    }
    return "";
}

namespace {

// The test program's own library, checked before its first test; a program it starts is then
// checked against it (mismatch).
class RuntimeCheck : public ::testing::Environment {
  public:
    void SetUp() override {
        const SDL_version* linked = SDL_Linked_Version();
        const bool compatibility_layer = linked->patch >= 50; // it reports 1.2.50 and later
        const std::string library = library_of(getpid());
        if (classic()) {
            ASSERT_FALSE(compatibility_layer) << library;
            ASSERT_EQ(std::filesystem::path(library).parent_path().string(), classic_folder());
        } else {
            ASSERT_TRUE(compatibility_layer) << "runs on SDL " << int{linked->major} << "." << int{linked->minor}
                                             << "." << int{linked->patch} << " from " << library;
        }
        if (const std::string expected = expected_beneath(); !expected.empty()) {
            // The layer loads SDL2 when SDL starts; the same name, loaded here, is what it will get.
            ASSERT_NE(dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
            // The handle from dlopen is never closed, so the library is still mapped when the maps
            // are read here.
            ASSERT_EQ(beneath(getpid()), expected);
        }
    }
};

// GoogleTest takes ownership of the environment, so nothing here may delete it.
[[maybe_unused]] ::testing::Environment* const runtime_check = ::testing::AddGlobalTestEnvironment(new RuntimeCheck);

} // namespace

} // namespace sdl_runtime
