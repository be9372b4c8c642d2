# The Windows build's programs beyond velmora_core: the game as a GUI program, the test programs
# that run under Wine, and the pass-rate benchmark. Included by the top CMakeLists.txt when WIN32.

# The version for the players' download (scripts/package-windows.sh); empty while project() names none.
file(WRITE ${CMAKE_BINARY_DIR}/velmora-version.txt "${PROJECT_VERSION}")

# The game opens no console; SDL's entry point calls its main().
target_link_libraries(velmora PRIVATE velmora_sdl_main)
target_link_options(velmora PRIVATE -mwindows)

# The program's resources (packaging/windows): its icon, version information and manifest. The icon
# is drawn by the icon drawer of the build machine (cmake/host-tools.cmake).
enable_language(RC)
set(VELMORA_ICON_FILE ${CMAKE_BINARY_DIR}/velmora.ico)
set(VELMORA_MANIFEST_FILE ${CMAKE_BINARY_DIR}/velmora.manifest)
add_custom_command(
    OUTPUT ${VELMORA_ICON_FILE}
    COMMAND ${VELMORA_APP_ICON} --ico ${VELMORA_ICON_FILE}
    DEPENDS ${VELMORA_APP_ICON}
    COMMENT "Drawing the program's icon")
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/velmora.manifest.in ${VELMORA_MANIFEST_FILE} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/velmora.rc.in ${CMAKE_BINARY_DIR}/velmora.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/velmora.rc PROPERTIES
    OBJECT_DEPENDS "${VELMORA_ICON_FILE};${VELMORA_MANIFEST_FILE}")
# An object library of its own, so that the program's C++ warning options never reach windres.
add_library(velmora_resources OBJECT ${CMAKE_BINARY_DIR}/velmora.rc)
target_link_libraries(velmora PRIVATE velmora_resources)

if(BUILD_TESTING)
    enable_testing()
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

    set(VELMORA_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix the tests run in")

    # Scripted gamepads (tests/win32/winmm_pads.cpp): a winmm.dll beside the test programs, which Wine
    # loads in place of its own only with WINEDLLOVERRIDES="winmm=n,b". Not a part of the players' zip.
    add_library(winmm_pads SHARED ${CMAKE_SOURCE_DIR}/tests/win32/winmm_pads.cpp
        ${CMAKE_SOURCE_DIR}/tests/win32/winmm_pads.def)
    set_target_properties(winmm_pads PROPERTIES OUTPUT_NAME winmm PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
        ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/winmm_pads)
    target_compile_options(winmm_pads PRIVATE ${VELMORA_WARNINGS})
    # The compiler runtime linked in, so that the stand-in needs no DLL of its own.
    target_link_options(winmm_pads PRIVATE -static)

    # The programs of tests/ that run on Windows. The others stay Linux-only:
    #   test_app, test_icon, test_poll, test_faults      read the game window through X11
    #   test_serial_error_box                            the X11 box (tests/win32 has the Win32 one)
    #   test_serial_e2e, test_serial_soak                run the Linux program (test_serial_wine runs
    #                                                    velmora.exe)
    #   test_form_draw, test_names, test_alloc_steady    wrap GL, SDL or malloc through the dynamic linker
    #   test_pads, test_wizard                           virtual pads through SDL2's virtual joysticks
    #   test_assets, test_hostile_images, test_texture   POSIX file modes, FIFOs, fork and address-space
    #                                                    limits
    set(VELMORA_WINDOWS_TESTS
        test_bindings test_capture test_fatal_box_layout test_font test_form test_frame_rate test_poll_route
        test_random test_video_clear test_image_kinds)
    # Tests of their own that only Windows has.
    file(GLOB VELMORA_WIN32_TEST_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/win32/test_*.cpp)

    # gtest filters: these death tests expect the exit status 255 that -1 is on POSIX; a Windows
    # parent reads the whole 32-bit code. The status as a shell sees it is checked on velmora.exe.
    set(test_form_FILTER "-FormDeathTest.*")
    # The pads test runs with the scripted winmm.dll in place of Wine's.
    set(test_win32_pad_names_ENVIRONMENT "WINEDLLOVERRIDES=winmm=n,b")

    foreach(test_file IN LISTS VELMORA_WINDOWS_TESTS VELMORA_WIN32_TEST_FILES)
        if(NOT IS_ABSOLUTE ${test_file})
            set(test_file ${CMAKE_SOURCE_DIR}/tests/${test_file}.cpp)
        endif()
        get_filename_component(test_name ${test_file} NAME_WE)
        add_executable(${test_name} ${test_file})
        target_compile_options(${test_name} PRIVATE ${VELMORA_WARNINGS}
            -include ${CMAKE_SOURCE_DIR}/tests/win32/posix_compat.h)
        target_include_directories(${test_name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tools)
        target_compile_definitions(${test_name} PRIVATE VELMORA_VERSION="${PROJECT_VERSION}")
        # Fatal paths under test must not wait for a player to dismiss a box (on Linux they run
        # with no display, where the box shows nothing); the box test shows the real one.
        if(NOT test_name STREQUAL "test_win32_error_box")
            target_sources(${test_name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/win32/quiet_error_box.cpp)
        endif()
        file(STRINGS ${test_file} own_main REGEX "^int main\\(")
        if(own_main)
            target_link_libraries(${test_name} PRIVATE velmora_core gtest gmock)
        else()
            target_link_libraries(${test_name} PRIVATE velmora_core gtest gmock gtest_main)
        endif()
        set(filter "")
        if(DEFINED ${test_name}_FILTER)
            set(filter "--gtest_filter=${${test_name}_FILTER}")
        endif()
        if(test_name STREQUAL "test_win32_pad_names")
            add_dependencies(${test_name} winmm_pads)
        endif()
        if(test_name STREQUAL "test_win32_resources")
            target_link_libraries(${test_name} PRIVATE version) # GetFileVersionInfo
            add_dependencies(${test_name} velmora)
        endif()
        # One X server for the whole run (the windows stage of scripts/test.sh runs ctest under
        # scripts/with-xvfb.sh): the processes of a Wine prefix share one wineserver and one desktop
        # process, which lives on the display it started on.
        add_test(NAME ${test_name} COMMAND wine $<TARGET_FILE:${test_name}> ${filter})
        set_tests_properties(${test_name} PROPERTIES TIMEOUT 300
            ENVIRONMENT "WINEPREFIX=${VELMORA_WINEPREFIX};WINEDEBUG=-all;${${test_name}_ENVIRONMENT}")
    endforeach()
endif()

# Passes per second of one setup page, in real time (bench/pass_rate.cpp).
add_executable(pass_rate ${CMAKE_SOURCE_DIR}/bench/pass_rate.cpp)
target_compile_options(pass_rate PRIVATE ${VELMORA_WARNINGS})
target_link_libraries(pass_rate PRIVATE velmora_core velmora_sdl_main)

# Prints what the error box of a program in the same Wine prefix shows (tests/test_serial_wine.cpp).
add_executable(box_probe ${CMAKE_SOURCE_DIR}/tests/win32/box_probe.cpp)
target_compile_options(box_probe PRIVATE ${VELMORA_WARNINGS})
