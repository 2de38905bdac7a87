# Cross-builds for 32-bit Windows with mingw-w64's posix-thread toolchain.
# The static dependencies come from the sysroot that scripts/win32-deps builds
# (build/win32-sysroot unless UPDATER_WIN32_SYSROOT names another one).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

if(NOT UPDATER_WIN32_SYSROOT)
  if(DEFINED ENV{UPDATER_WIN32_SYSROOT})
    set(UPDATER_WIN32_SYSROOT $ENV{UPDATER_WIN32_SYSROOT})
  else()
    get_filename_component(UPDATER_WIN32_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../build/win32-sysroot ABSOLUTE)
  endif()
endif()
set(UPDATER_WIN32_SYSROOT ${UPDATER_WIN32_SYSROOT} CACHE PATH "Static Windows dependencies")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES UPDATER_WIN32_SYSROOT)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32 ${UPDATER_WIN32_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
