# Programs that run during the build: the icon drawer (tools/app_icon.cpp), which writes the
# installed icons and the Windows icon from the art in src/ through libpng. It must run on the
# machine that builds. A native build makes it as the target app_icon; a cross build (Windows, or
# another Debian architecture) compiles it with the build machine's compiler and libpng, since no
# emulator is assumed (Debian's cross builds run none). VELMORA_APP_ICON is the command to run and
# the dependency to name.
if(CMAKE_CROSSCOMPILING)
    set(VELMORA_HOST_CXX c++ CACHE STRING "C++ compiler for programs that run during a cross build")
    set(VELMORA_APP_ICON ${CMAKE_BINARY_DIR}/app_icon_host)
    add_custom_command(
        OUTPUT ${VELMORA_APP_ICON}
        COMMAND ${VELMORA_HOST_CXX} -std=c++20 -O1 ${VELMORA_WARNINGS} -I${CMAKE_SOURCE_DIR}/src -MD -MF
                ${VELMORA_APP_ICON}.d ${CMAKE_SOURCE_DIR}/tools/app_icon.cpp -o ${VELMORA_APP_ICON} -lpng
        DEPENDS ${CMAKE_SOURCE_DIR}/tools/app_icon.cpp
        DEPFILE ${VELMORA_APP_ICON}.d
        COMMENT "Compiling the icon drawer for the build machine")
else()
    find_package(PNG REQUIRED)
    add_executable(app_icon ${CMAKE_SOURCE_DIR}/tools/app_icon.cpp)
    target_compile_options(app_icon PRIVATE ${VELMORA_WARNINGS})
    target_include_directories(app_icon PRIVATE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(app_icon PRIVATE PNG::PNG)
    set(VELMORA_APP_ICON app_icon)
endif()
