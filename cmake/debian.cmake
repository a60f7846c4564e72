# The Linux build's manual pages, and the Debian package's control fields and
# documents. The manual pages go into the .tar.gz too.
set(KORVANE_MAINTAINER "Korvane packaging (placeholder) <packaging@korvane.example.org>"
  CACHE STRING "The Debian package's maintainer: name <address>")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)

find_program(SCDOC scdoc)
find_program(GZIP gzip REQUIRED)
set(man_dir ${CMAKE_BINARY_DIR}/man)
set(man_pages)
foreach(program IN LISTS KORVANE_PROGRAMS)
  set(source ${PROJECT_SOURCE_DIR}/packaging/man/${program}.1.scd)
  set(page ${man_dir}/${program}.1.gz)
  if(SCDOC)
    # scdoc dates the page from SOURCE_DATE_EPOCH; gzip -n keeps no time.
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
      COMMAND ${KORVANE_WITH_SOURCE_DATE} sh -c "'${SCDOC}' < '${source}' | '${GZIP}' -9n > '${page}'"
      DEPENDS ${source}
      VERBATIM)
    list(APPEND man_pages ${page})
  endif()
endforeach()
if(SCDOC)
  add_custom_target(korvane_man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "No scdoc: the manual pages are not built (scripts/setup-debian.sh installs it)")
endif()

set(changelog ${CMAKE_BINARY_DIR}/debian/changelog.Debian)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${changelog} @ONLY)
add_custom_command(OUTPUT ${changelog}.gz
  COMMAND ${GZIP} -9nkf ${changelog}
  DEPENDS ${changelog}
  VERBATIM)
add_custom_target(korvane_changelog ALL DEPENDS ${changelog}.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${changelog}.gz
  DESTINATION ${KORVANE_DOC_DESTINATION})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME korvane-register)

set(CPACK_GENERATOR TGZ)
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  list(APPEND CPACK_GENERATOR DEB)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KORVANE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# xz keeps no time in its header.
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Below the synopsis, which is CPACK_PACKAGE_DESCRIPTION_SUMMARY.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[korvane-register adds the Korvane add-in to the per-user tool lists of its
host GIS running under Wine, once for every host release, by editing the
Wine prefix's user.reg directly; Wine need not be running. Running it again
replaces the entries of the same edition instead of adding more.
korvane-unregister removes one edition's entries again. Both report a
failure in two lines on standard output and exit with status 1.]=])
