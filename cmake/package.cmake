# cmake --install and CPack: the programs (see program.cmake), the README and,
# for Windows, the NSIS and WiX samples. CPack makes korvane-register-<version>-win64.zip
# from the windows preset and korvane-register-<version>-Linux.tar.gz from the
# native one.
include(${CMAKE_CURRENT_LIST_DIR}/program.cmake)  # the product's name and the install places
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${KORVANE_DOC_DESTINATION})
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/nsis/korvane.nsi DESTINATION nsis)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/wix/korvane.wxs DESTINATION wix)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_PACKAGE_VENDOR "${KORVANE_PRODUCT_NAME}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Enters the Korvane add-in into its host's tool lists")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
