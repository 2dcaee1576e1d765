# The installed suite: the programs in one directory (the directory an office
# names in KUVEXE), the delivered files in a suite root skeleton to copy into
# each office's root, and the documentation. `cmake --install` lays it out;
# `scripts/package` makes a Debian package of it.
include(GNUInstallDirs)
set(KUV_INSTALL_BIN ${CMAKE_INSTALL_LIBDIR}/kuv/bin)
set(KUV_INSTALL_ROOT ${CMAKE_INSTALL_DATADIR}/kuv/root)

install(TARGETS moltavix vezurize kuvdata kuvkeys RUNTIME DESTINATION ${KUV_INSTALL_BIN})
install(DIRECTORY ${CMAKE_BINARY_DIR}/root/ DESTINATION ${KUV_INSTALL_ROOT})
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kuv-moltavix)
# The data tool, for the administrator, also on the usual search path.
install(CODE "
  set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kuvdata\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK \"../${KUV_INSTALL_BIN}/kuvdata\" \"\${link}\" SYMBOLIC)
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kuv-moltavix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Property administration office <admin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Receipt summary report of the property-management suite")
set(CPACK_PACKAGE_DESCRIPTION "MOLTAVIX, the receipt summary report module, its print program VEZURIZE,\nthe data tool kuvdata and the delivered forms, language, help and data definitions.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the programs link come from dpkg-shlibdeps; the PDF's font is
# read at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-client")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "postgresql")
include(CPack)
