# The installed suite: the starter kuv on the usual search path, the programs
# in one directory beside it (the directory an office names in KUVEXE), the
# delivered files in a suite root skeleton to copy into each office's root,
# the manual pages and the documentation. `cmake --install` lays it out;
# `scripts/package` makes a Debian package of it.
include(GNUInstallDirs)
# kuv finds the programs at ../lib/kuv/bin/ from itself, whatever the
# system's library directory is called.
set(KUV_INSTALL_BIN lib/kuv/bin)
set(KUV_INSTALL_ROOT ${CMAKE_INSTALL_DATADIR}/kuv/root)
set(KUV_INSTALL_DOC ${CMAKE_INSTALL_DATADIR}/doc/kuv-moltavix)

install(TARGETS kuv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS moltavix vezurize kuvdata kuvkeys kuvhelp RUNTIME DESTINATION ${KUV_INSTALL_BIN})
install(DIRECTORY ${CMAKE_BINARY_DIR}/root/ DESTINATION ${KUV_INSTALL_ROOT})
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/debian/copyright
        DESTINATION ${KUV_INSTALL_DOC})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME kuv-moltavix)
# The data tool, for the administrator, also on the usual search path.
install(CODE "
  set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kuvdata\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK \"../${KUV_INSTALL_BIN}/kuvdata\" \"\${link}\" SYMBOLIC)
")

# The manual pages and the changelog, compressed as Debian keeps them (-n: no
# name or time inside, so the same page gives the same bytes).
find_program(KUV_GZIP gzip REQUIRED)
set(KUV_COMPRESSED_DOCS)
function(kuv_compressed source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${KUV_GZIP} -9n -c ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${source}")
  set(KUV_COMPRESSED_DOCS ${KUV_COMPRESSED_DOCS} ${output} PARENT_SCOPE)
endfunction()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man)
foreach(program kuv MOLTAVIX VEZURIZE kuvdata kuvkeys kuvhelp)
  kuv_compressed(${CMAKE_SOURCE_DIR}/doc/man/${program}.1 ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
kuv_compressed(${CMAKE_SOURCE_DIR}/packaging/debian/changelog ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${KUV_INSTALL_DOC})
add_custom_target(compressed_docs ALL DEPENDS ${KUV_COMPRESSED_DOCS})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kuv-moltavix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The maintainer, as in packaging/debian/changelog.
set(CPACK_PACKAGE_CONTACT "Property administration office <admin@office.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Receipt summary report of the property-management suite")
set(CPACK_PACKAGE_DESCRIPTION "MOLTAVIX, the receipt summary report module, its starter kuv, its print program\nVEZURIZE, the data tool kuvdata and the delivered forms, language, help and\ndata definitions.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The programs go without their symbol tables and debugging sections, as
# Debian ships programs; directories are made 0755 whatever the umask of
# whoever builds the package.
set(CPACK_STRIP_FILES TRUE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# After an upgrade the post-install script only reminds the administrator to
# bring the delivered files into each suite root; it changes nothing.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# The libraries the programs link come from dpkg-shlibdeps; the PDF's font is
# read at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-client")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "postgresql")
include(CPack)
