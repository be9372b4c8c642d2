# The desktop program: install rules for the binary, its menu entry, icons, AppStream metadata, manual
# page and documentation, and the Debian package (cpack -G DEB) made from them.
include(GNUInstallDirs)

set(VELMORA_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VELMORA_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)

# SDL names the game window's WM_CLASS after the program's file name; the error box uses the same
# class (see error_box_x11.cpp), and the menu entry matches both windows to the program with it.
set(VELMORA_WM_CLASS velmora)
# Where the metadata's screenshots are published (the PNG files of docs/). AppStream wants web URLs;
# the project has no web home yet, so the default is a placeholder in a reserved domain.
set(VELMORA_HOMEPAGE "https://velmora.invalid/" CACHE STRING "Web address of the project's home page")
set(VELMORA_SCREENSHOT_URL "https://velmora.invalid/screenshots"
    CACHE STRING "Web address of the directory holding the docs/page-*.png screenshots")

# The package's changelog is the record of releases: its newest entry must be this version.
file(STRINGS ${VELMORA_PACKAGING_DIR}/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^velmora \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/linux/changelog does not start with an entry for ${PROJECT_VERSION}")
endif()

# The menu entry's Exec is the program's full path (root's PATH, for one, has no /usr/games), which
# only the install knows: the prefix may be given then (cmake --install --prefix, cpack). The entry is
# configured here with Exec left as a placeholder and finished by the install rule below.
set(VELMORA_EXEC "@VELMORA_EXEC@")
configure_file(${VELMORA_PACKAGING_DIR}/app.desktop.in ${VELMORA_PACKAGING_OUT}/${VELMORA_APP_ID}.desktop.in @ONLY)
unset(VELMORA_EXEC)
configure_file(${VELMORA_PACKAGING_DIR}/app.metainfo.xml.in ${VELMORA_PACKAGING_OUT}/${VELMORA_APP_ID}.metainfo.xml
               @ONLY)
configure_file(${VELMORA_PACKAGING_DIR}/velmora.6 ${VELMORA_PACKAGING_OUT}/velmora.6 @ONLY)

# The icon theme sizes, drawn by tools/app_icon.cpp from its pixel art.
set(VELMORA_ICON_SIZES 16 32 48 64 128 256)
set(VELMORA_ICONS_DIR ${VELMORA_PACKAGING_OUT}/icons)
set(icon_files)
foreach(size ${VELMORA_ICON_SIZES})
    list(APPEND icon_files ${VELMORA_ICONS_DIR}/${size}x${size}/apps/${VELMORA_APP_ID}.png)
endforeach()
add_custom_command(
    OUTPUT ${icon_files}
    COMMAND ${VELMORA_APP_ICON} ${VELMORA_ICONS_DIR} ${VELMORA_APP_ID}
    DEPENDS ${VELMORA_APP_ICON}
    COMMENT "Drawing the program's icons")

# Debian wants the manual page and the changelog compressed, reproducibly (-n: no name or time).
add_custom_command(
    OUTPUT ${VELMORA_PACKAGING_OUT}/velmora.6.gz ${VELMORA_PACKAGING_OUT}/changelog.gz
    COMMAND gzip -9n -c ${VELMORA_PACKAGING_OUT}/velmora.6 > ${VELMORA_PACKAGING_OUT}/velmora.6.gz
    COMMAND gzip -9n -c ${VELMORA_PACKAGING_DIR}/changelog > ${VELMORA_PACKAGING_OUT}/changelog.gz
    DEPENDS ${VELMORA_PACKAGING_OUT}/velmora.6 ${VELMORA_PACKAGING_DIR}/changelog)
add_custom_target(desktop_files ALL DEPENDS ${icon_files} ${VELMORA_PACKAGING_OUT}/velmora.6.gz
                                            ${VELMORA_PACKAGING_OUT}/changelog.gz)

install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
    set(exec_dir "${CMAKE_INSTALL_BINDIR}")
else()
    set(exec_dir "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}")
endif()
install(CODE "
    set(VELMORA_EXEC \"${exec_dir}/velmora\")
    configure_file(\"${VELMORA_PACKAGING_OUT}/${VELMORA_APP_ID}.desktop.in\"
                   \"${VELMORA_PACKAGING_OUT}/install/${VELMORA_APP_ID}.desktop\" @ONLY)")
install(FILES ${VELMORA_PACKAGING_OUT}/install/${VELMORA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VELMORA_PACKAGING_OUT}/${VELMORA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${VELMORA_ICONS_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${VELMORA_PACKAGING_OUT}/velmora.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
# README.md links its pictures and pages under docs/, so they keep that place beside it.
install(FILES README.md ${VELMORA_PACKAGING_DIR}/copyright ${VELMORA_PACKAGING_OUT}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "the Velmora developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Velmora developers <developers@velmora.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "setup wizard of the Velmora online game")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack would name the build machine's architecture; a cross build's package is the target's.
if(CMAKE_CROSSCOMPILING)
    if(NOT VELMORA_DEBIAN_ARCH)
        execute_process(COMMAND dpkg-architecture -t${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                        OUTPUT_VARIABLE VELMORA_DEBIAN_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(NOT VELMORA_DEBIAN_ARCH)
        message(FATAL_ERROR "The Debian architecture of this cross build is unknown: set VELMORA_DEBIAN_ARCH")
    endif()
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VELMORA_DEBIAN_ARCH})
endif()
# What dpkg-shlibdeps cannot see: SDL loads the GL library at run time, and the GL library a driver
# for the display (Mesa's); SDL 3's Wayland driver (beneath the layers on newer systems) makes the GL
# window through EGL, which it only recommends. SDL 1.2 itself comes first as the maintained
# compatibility layer; the classic 1.2.15 library still satisfies the package where a player has it
# (scripts/deb-finish.sh drops the name shlibdeps adds, which the alternative holds).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl1.2-compat-shim | libsdl1.2debian (>= 1.2.15), libgl1, libgl1-mesa-dri, libegl1")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VELMORA_HOMEPAGE}")
# The extended description; CPack puts the summary above it as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Velmora is a small online game. This package holds its front end: a
first-run setup that asks for the player's name, the kind of character
to be seen as, a birthday and a favourite colour, in a small OpenGL
window drawn with the game's own pixel font. It is played with the
keyboard or a gamepad, and the controls of every action can be re-bound.")
include(CPack)
