# The Windows tree: static dependencies from the sysroot of scripts/win32-deps,
# the runtime linked in, tests run through wine, and a check that what we ship
# loads on a Windows that has nothing of ours but our own files.
#
# The targets keep the names the Linux tree gives them (PkgConfig::TINYXML2,
# CURL::libcurl, ...), so the folders' CMake files serve both trees.

if(NOT EXISTS ${UPDATER_WIN32_SYSROOT}/.stamp)
  message(FATAL_ERROR "No Windows sysroot at ${UPDATER_WIN32_SYSROOT}: run bash scripts/setup")
endif()

# A DLL of the toolchain (libstdc++, libgcc, winpthread) would be missing on a
# user's machine; everything of the runtime goes into each module.
add_link_options(-static -static-libgcc -static-libstdc++)
enable_language(RC)
# NOMINMAX keeps std::min and std::max usable beside <windows.h>; the
# thread-safe C time functions (localtime_r) are the ones the POSIX tree uses.
add_compile_definitions(NOMINMAX _POSIX_THREAD_SAFE_FUNCTIONS)

# The libraries are dui.dll and unzip.dll, as the product ships them.
set(CMAKE_SHARED_LIBRARY_PREFIX "")

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(CURL CONFIG REQUIRED)
find_package(libzip CONFIG REQUIRED)
find_package(tinyxml2 CONFIG REQUIRED)
set(OPENSSL_USE_STATIC_LIBS ON)
set(OPENSSL_ROOT_DIR ${UPDATER_WIN32_SYSROOT})
find_package(OpenSSL REQUIRED)
find_package(Threads REQUIRED)

# libzip's and libcrypto's static libraries need what their DLL forms import.
set_property(TARGET libzip::zip APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB bcrypt advapi32)
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 advapi32 user32 bcrypt)
add_library(PkgConfig::TINYXML2 INTERFACE IMPORTED)
target_link_libraries(PkgConfig::TINYXML2 INTERFACE tinyxml2::tinyxml2)
add_library(PkgConfig::LIBZIP INTERFACE IMPORTED)
target_link_libraries(PkgConfig::LIBZIP INTERFACE libzip::zip)

# easylogging++ from the Linux package, copied into the tree: /usr/include as an
# include folder would put glibc's headers in front of mingw's.
set(UPDATER_ELPP_DIR ${CMAKE_BINARY_DIR}/easyloggingpp)
configure_file(/usr/include/easylogging++.h ${UPDATER_ELPP_DIR}/easylogging++.h COPYONLY)
# Its base file name (%fbase) is cut at the system's separator, a backslash
# here, but the cross compiler's __FILE__ names are cut by slashes.
file(READ /usr/include/easylogging++.cc _elpp_cc)
set(_elpp_call "base::utils::File::buildBaseFilename(logMessage->file(), buff);")
string(FIND "${_elpp_cc}" "${_elpp_call}" _at)
if(_at EQUAL -1)
  message(FATAL_ERROR "easylogging++.cc: the base file name call to adapt is not there")
endif()
string(REPLACE "${_elpp_call}"
  "base::utils::File::buildBaseFilename(logMessage->file(), buff, base::consts::kSourceFilenameMaxLength, \"/\");"
  _elpp_cc "${_elpp_cc}")
file(CONFIGURE OUTPUT ${UPDATER_ELPP_DIR}/easylogging++.cc CONTENT "${_elpp_cc}" @ONLY)

# Tests run under wine with a prefix of this tree's own; nothing goes to $HOME.
set(UPDATER_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

# Fails the build of a shipped module that imports a DLL a Windows machine
# would not have (wine carries zlib1.dll and the toolchain's DLLs can be found
# beside it, so a run under wine would not show the fault).
find_program(UPDATER_OBJDUMP NAMES i686-w64-mingw32-objdump REQUIRED)
# A stamp per module, made again whenever the module is: a target of the top
# folder may not add build steps to targets of other folders.
function(updater_check_imports target)
  set(_stamp ${CMAKE_BINARY_DIR}/imports-checked/${target}.stamp)
  add_custom_command(OUTPUT ${_stamp}
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${UPDATER_OBJDUMP} -DMODULE=$<TARGET_FILE:${target}>
            -P ${CMAKE_SOURCE_DIR}/cmake/CheckImports.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
    DEPENDS ${target} ${CMAKE_SOURCE_DIR}/cmake/CheckImports.cmake
    VERBATIM)
  add_custom_target(check_imports_${target} ALL DEPENDS ${_stamp})
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/LogFileNames.cmake)
