# SDL 1.2 for the Windows build: the prefix that scripts/windows-sdl.sh installs (bin/SDL.dll,
# lib/libSDL.dll.a, lib/libSDLmain.a, include/SDL). It is linked dynamically; SDL.dll is copied beside
# the programs of the build. The target keeps the name the Linux build gets from pkg-config.
set(VELMORA_SDL_PREFIX "${CMAKE_BINARY_DIR}/sdl/prefix" CACHE PATH "SDL 1.2 for Windows, as installed by scripts/windows-sdl.sh")
if(NOT EXISTS "${VELMORA_SDL_PREFIX}/bin/SDL.dll")
    message(FATAL_ERROR "No SDL 1.2 for Windows in ${VELMORA_SDL_PREFIX}: run scripts/windows-sdl.sh ${CMAKE_BINARY_DIR}/sdl")
endif()
add_library(PkgConfig::SDL12 INTERFACE IMPORTED)
target_include_directories(PkgConfig::SDL12 INTERFACE "${VELMORA_SDL_PREFIX}/include/SDL")
target_link_libraries(PkgConfig::SDL12 INTERFACE "${VELMORA_SDL_PREFIX}/lib/libSDL.dll.a")
configure_file("${VELMORA_SDL_PREFIX}/bin/SDL.dll" "${CMAKE_BINARY_DIR}/SDL.dll" COPYONLY)

# SDL's own entry point for a program whose main() is SDL's: WinMain (or main) sets SDL up and calls
# SDL_main, which is what SDL.h renames main() to.
add_library(velmora_sdl_main INTERFACE)
target_compile_definitions(velmora_sdl_main INTERFACE main=SDL_main)
target_link_libraries(velmora_sdl_main INTERFACE mingw32 "${VELMORA_SDL_PREFIX}/lib/libSDLmain.a"
    "${VELMORA_SDL_PREFIX}/lib/libSDL.dll.a")

# mingw's GCC checks the "printf" format attribute against the Microsoft C runtime, which has no %zu;
# the program's printf family is mingw's own C99 one (libstdc++ turns on __USE_MINGW_ANSI_STDIO),
# which has. The Linux build checks the same formats against the rules that hold here.
add_compile_options(-Wno-format)
