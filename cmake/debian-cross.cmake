# Cross-compiling for another Debian architecture with Debian's cross compilers and multiarch
# libraries (crossbuild-essential-ARCH and the :ARCH development packages):
#
#     cmake -DCMAKE_TOOLCHAIN_FILE=cmake/debian-cross.cmake -DVELMORA_DEBIAN_ARCH=s390x ...
#
# The architecture may also come from DEB_HOST_ARCH in the environment, as dpkg-architecture -a
# exports it. dpkg-architecture names the GNU type of the compilers and the multiarch folder the
# libraries, headers and pkg-config files live in.
if(NOT VELMORA_DEBIAN_ARCH)
    set(VELMORA_DEBIAN_ARCH "$ENV{DEB_HOST_ARCH}")
endif()
if(NOT VELMORA_DEBIAN_ARCH)
    message(FATAL_ERROR "debian-cross.cmake: set VELMORA_DEBIAN_ARCH (or DEB_HOST_ARCH) to a Debian architecture")
endif()
# Kept in the cache and passed to CMake's try-compile projects, which read this file again.
set(VELMORA_DEBIAN_ARCH "${VELMORA_DEBIAN_ARCH}" CACHE STRING "Debian architecture of the cross build")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMORA_DEBIAN_ARCH)

foreach(variable GNU_TYPE MULTIARCH GNU_CPU)
    execute_process(COMMAND dpkg-architecture -a${VELMORA_DEBIAN_ARCH} -qDEB_HOST_${variable}
                    OUTPUT_VARIABLE host_${variable} OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR host_${variable} STREQUAL "")
        message(FATAL_ERROR "debian-cross.cmake: dpkg-architecture knows no architecture ${VELMORA_DEBIAN_ARCH}")
    endif()
endforeach()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${host_GNU_CPU})
set(CMAKE_C_COMPILER ${host_GNU_TYPE}-gcc)
set(CMAKE_CXX_COMPILER ${host_GNU_TYPE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${host_MULTIARCH})
# pkg-config reads the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${host_MULTIARCH}/pkgconfig:/usr/share/pkgconfig")
