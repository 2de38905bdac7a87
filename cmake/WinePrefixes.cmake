# The wine prefixes that tests under wine run in, side by side. A prefix is a
# machine of its own (registry, application-data folder, named mutexes and
# pipes), so two tests in different prefixes never meet. ctest hands each such
# test one prefix (one slot of the resource "wine" in the file written here)
# and the Windows tree's wine-run enters the prefix it names: the tree's own
# for the first, wine-prefix-N beside it for the others, each made on its first
# use. The Windows tree's tests and the Linux tree's tests of the Windows
# programs both draw on these, never at the same time. Two by default: on a
# two-core machine four were little faster, and with four wine servers busy a
# program under wine now and then crashed as it ended, its tests passed.
set(UPDATER_WINE_PREFIXES 2 CACHE STRING "Wine prefixes the tests under wine run in side by side")
if(NOT UPDATER_WINE_PREFIXES MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "UPDATER_WINE_PREFIXES must be a whole number from 1")
endif()
set(_wine_slots)
math(EXPR _last_slot "${UPDATER_WINE_PREFIXES} - 1")
foreach(_slot RANGE ${_last_slot})
  list(APPEND _wine_slots "{\"id\": \"${_slot}\", \"slots\": 1}")
endforeach()
list(JOIN _wine_slots ", " _wine_slots)
set(CTEST_RESOURCE_SPEC_FILE ${CMAKE_BINARY_DIR}/wine-prefixes.json)
file(WRITE ${CTEST_RESOURCE_SPEC_FILE}
  "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"wine\": [${_wine_slots}]}]}\n")
