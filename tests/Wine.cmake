# The tests of the Windows tree, run under wine through the tree's wine runner
# (the cross-compiling emulator). What they need of the Linux side (nginx, the
# fault server, openssl) is run for them by the server broker, which a fixture
# starts natively before the first test and stops after the last; its port and
# token reach the tests through the file that UPDATER_TEST_BROKER names.

# The test folders whose programs build for Windows.
set(UPDATER_WINE_TEST_DIRS support fixtures platform util config download job client unzip app dui
  client-sdk)

# The test programs that run under wine. Every other target of those folders
# stays out of the Windows build; its sources may be Linux-only.
set(UPDATER_WINE_TESTS
  unit_util unit_job_cfg unit_config unit_md5 unit_download unit_digest_follower
  unit_client_rules unzip_names unit_job unzip_windows platform_windows
  integration_download integration_download_features integration_config integration_job
  unit_platform unit_client_sdk integration_client_sdk
  unzip_extract unzip_kill unzip_disk unzip_threads
  integration_pipe integration_process integration_client integration_control_pipe
  integration_hostile_input integration_startup integration_recovery)

# The helper programs and libraries those tests use.
set(UPDATER_WINE_HELPERS
  testsupport test_zipmaker download_driver config-probe standin-client job-driver idle-program
  unzip_testsupport unzip_extract_helper kvt-driver dui_render)

# Libraries that only the Linux tree has, as empty names: a folder that names
# one for a Linux-only target still configures.
foreach(_t PkgConfig::X11 PkgConfig::GTK3 PkgConfig::FONTCONFIG)
  if(NOT TARGET ${_t})
    add_library(${_t} INTERFACE IMPORTED)
  endif()
endforeach()

set(UPDATER_TEST_BROKER_DIR ${CMAKE_BINARY_DIR}/test-broker)
find_program(UPDATER_PYTHON3 NAMES python3 REQUIRED)
add_test(NAME wine_servers_start
  COMMAND ${UPDATER_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/fixtures/server_broker.py
          --state-dir ${UPDATER_TEST_BROKER_DIR} --start)
set_tests_properties(wine_servers_start PROPERTIES FIXTURES_SETUP wine_servers LABELS integration)
add_test(NAME wine_servers_stop
  COMMAND ${UPDATER_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/fixtures/server_broker.py
          --state-dir ${UPDATER_TEST_BROKER_DIR} --stop)
set_tests_properties(wine_servers_stop PROPERTIES FIXTURES_CLEANUP wine_servers LABELS integration)

# The properties of a test under wine. Each test has a wine prefix to itself
# while it runs (a "wine" resource, see cmake/WinePrefixes.cmake): the user's
# registry, application-data folder and named objects (mutexes, pipes) are
# those of the prefix, where on Linux each test's sandbox has its own; a
# sandbox clears the product's folder there when it starts.
function(updater_wine_test_properties label out)
  set(${out} ENVIRONMENT "UPDATER_TEST_BROKER=Z:${UPDATER_TEST_BROKER_DIR}/broker.port"
      FIXTURES_REQUIRED wine_servers RESOURCE_GROUPS wine:1 PARENT_SCOPE)
endfunction()

function(_updater_wine_exclude dir)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_t IN LISTS _targets)
    if(NOT _t IN_LIST UPDATER_WINE_TESTS AND NOT _t IN_LIST UPDATER_WINE_HELPERS)
      get_target_property(_type ${_t} TYPE)
      if(NOT _type STREQUAL "INTERFACE_LIBRARY")
        set_target_properties(${_t} PROPERTIES EXCLUDE_FROM_ALL TRUE)
      endif()
    endif()
  endforeach()
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_d IN LISTS _subdirs)
    _updater_wine_exclude(${_d})
  endforeach()
endfunction()

function(updater_wine_finish)
  # Programs the Windows tree does not build yet, as empty targets, so that
  # the tests that would run them configure (and stay out of the build).
  foreach(_t updater updater-sign)
    if(NOT TARGET ${_t})
      add_custom_target(${_t})
    endif()
  endforeach()
  _updater_wine_exclude(${CMAKE_CURRENT_SOURCE_DIR})
endfunction()
