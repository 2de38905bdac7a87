# Fails when MODULE (an .exe or .dll) imports anything but a DLL that every
# Windows installation has, or one of our own modules.
cmake_policy(SET CMP0057 NEW)
set(_system
  advapi32 bcrypt comctl32 comdlg32 crypt32 dwmapi gdi32 gdiplus imm32 iphlpapi kernel32
  msimg32 msvcrt normaliz ntdll ole32 oleaut32 rpcrt4 secur32 shell32 shlwapi user32
  userenv uxtheme version windowscodecs winmm ws2_32 wldap32)
set(_ours dui unzip)
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE _dump RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${MODULE} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" _lines "${_dump}")
set(_bad)
foreach(_line IN LISTS _lines)
  string(REGEX REPLACE "DLL Name: " "" _dll "${_line}")
  string(STRIP "${_dll}" _dll)
  string(TOLOWER "${_dll}" _name)
  string(REGEX REPLACE "\\.dll$" "" _name "${_name}")
  if(NOT _name IN_LIST _system AND NOT _name IN_LIST _ours AND NOT _name MATCHES "^api-ms-win-")
    list(APPEND _bad ${_dll})
  endif()
endforeach()
if(_bad)
  list(JOIN _bad ", " _names)
  message(FATAL_ERROR "${MODULE} imports ${_names}, which a Windows machine does not have")
endif()
