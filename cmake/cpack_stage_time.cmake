# Run by CPack on the staged files before it packs them: every file and
# folder takes the time of SOURCE_DATE_EPOCH (CPackReproducible.cmake sets
# it), since the archives keep each one's modification time.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(APPEND staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
foreach(path IN LISTS staged)
  execute_process(COMMAND touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" "${path}"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Cannot set the time of ${path}")
  endif()
endforeach()
