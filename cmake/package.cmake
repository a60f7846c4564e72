# cmake --install and CPack: the programs (see program.cmake), the README with
# docs/ beside it (so that its links work where it is installed) and, for
# Windows, the NSIS and WiX samples. CPack makes
# korvane-register-<version>-win64.zip (win32 from the windows-x86 preset)
# from a Windows build, and from the native one
# korvane-register-<version>-Linux.tar.gz and
# korvane-register_<version>-1_<architecture>.deb, both with the manual pages.
include(${CMAKE_CURRENT_LIST_DIR}/program.cmake)  # the product's name and the install places
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${KORVANE_DOC_DESTINATION})
install(FILES
  ${PROJECT_SOURCE_DIR}/docs/installers.md
  ${PROJECT_SOURCE_DIR}/docs/wine.md
  ${PROJECT_SOURCE_DIR}/docs/development.md
  DESTINATION ${KORVANE_DOC_DESTINATION}/docs)
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/nsis/korvane.nsi DESTINATION nsis)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/wix/korvane.wxs DESTINATION wix)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME win32)
  else()
    set(CPACK_SYSTEM_NAME win64)
  endif()
else()
  include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)
endif()
set(CPACK_PACKAGE_VENDOR "${KORVANE_PRODUCT_NAME}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Enters the Korvane add-in into its host's tool lists")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_SOURCE_GENERATOR "")
# Same bytes from every build of one commit: the staged files take the
# commit's time (the order of their entries is that of the file system).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackReproducible.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
  "set(ENV{SOURCE_DATE_EPOCH} ${KORVANE_SOURCE_DATE_EPOCH})\n")
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/cpack_stage_time.cmake)
include(CPack)
