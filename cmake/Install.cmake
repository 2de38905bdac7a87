# What "cmake --install" puts where, and the Debian package CPack makes of it.
#
#   <prefix>/lib/updater/         the updater with the libraries it loads: an
#                                 install folder that runs wherever it is copied
#                                 (its run path is $ORIGIN), the folder a vendor
#                                 copies into the product as <root>/P/ver2/Updater/
#   <prefix>/<libdir>/            libupdater-client.so and its pkg-config file
#   <prefix>/include/updater/     the client library's header
#   <prefix>/bin/updater-pack     the packaging tool, and updater-sign
#   <prefix>/share/doc/updater/   the integration guide
include(GNUInstallDirs)

set(UPDATER_INSTALL_FOLDER lib/updater)
install(TARGETS updater RUNTIME DESTINATION ${UPDATER_INSTALL_FOLDER} COMPONENT runtime)
install(TARGETS dui unzip LIBRARY DESTINATION ${UPDATER_INSTALL_FOLDER} COMPONENT runtime
  NAMELINK_SKIP)
# The updater's binary is rewritten after its link (its resources go in), so
# CMake's own run-path edit no longer finds the build path it expects: the
# folder's run path is set outright, so nothing points into the build tree.
foreach(_f updater libdui.so libunzip.so)
  install(CODE "file(RPATH_SET FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${UPDATER_INSTALL_FOLDER}/${_f}\" NEW_RPATH \"\\\$ORIGIN\")"
    COMPONENT runtime)
endforeach()
# The publisher's signing tool goes with the packaging tool.
if(TARGET updater-sign)
  set_target_properties(updater-sign PROPERTIES INSTALL_RPATH "")
  install(TARGETS updater-sign RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sdk)
endif()
install(FILES docs/INTEGRATION.md README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc)

if(DEFINED UPDATER_VERSION)
  set(CPACK_PACKAGE_VERSION ${UPDATER_VERSION})
elseif(PROJECT_VERSION)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
else()
  set(CPACK_PACKAGE_VERSION 1.0.0)
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME updater)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "desktop software updater, its client library and packaging tool")
set(CPACK_PACKAGE_DESCRIPTION
  "A separate process that a desktop application starts to download, verify and install one update, with a C client library (libupdater-client) and updater-pack, which builds the update packages.")
set(CPACK_PACKAGE_CONTACT "Updater maintainers <maintainers@updater.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Debugging information stays in the build; the package ships what runs.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The dependencies are what dpkg-shlibdeps finds the installed programs need;
# the updater's own libraries beside it are found in its folder.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${CMAKE_BINARY_DIR}/_CPack_Packages/Linux/DEB/updater-${CPACK_PACKAGE_VERSION}-Linux/usr/${UPDATER_INSTALL_FOLDER})
include(CPack)
