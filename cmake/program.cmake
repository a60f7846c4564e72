# What every shipped program gets: on Windows a version resource and a
# manifest; and a stripped copy in <build>/dist for installing and packing,
# whose debug information lies beside it in <program>.debug, found through
# .gnu_debuglink (addr2line on the stripped copy still names the place).
include_guard(GLOBAL)
set(KORVANE_PRODUCT_NAME "Korvane")
set(KORVANE_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
if(WIN32)
  enable_language(RC)
  # An installer author unpacks the programs next to the add-in's own files.
  set(KORVANE_PROGRAM_DESTINATION .)
  set(KORVANE_DOC_DESTINATION .)
else()
  include(GNUInstallDirs)
  set(KORVANE_PROGRAM_DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(KORVANE_DOC_DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The C++ run-time's pieces that each shipped Windows binary carries as its
# own objects, so that the library's are never linked (runtime/): a
# terminate handler without the library's demangler and printf, and the
# raise helpers without its copy-on-write string. The helpers take the
# library's old string, in which its exceptions keep their texts.
if(MINGW)
  add_library(korvane_runtime_win OBJECT
    ${PROJECT_SOURCE_DIR}/runtime/terminate_win.cc
    ${PROJECT_SOURCE_DIR}/runtime/throw_win.cc)
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/runtime/throw_win.cc
    APPEND PROPERTY COMPILE_DEFINITIONS _GLIBCXX_USE_CXX11_ABI=0)
  korvane_reproducible(korvane_runtime_win)
endif()

# A shipped Windows binary (a program, the custom action DLL) needs nothing
# beyond Windows' own DLLs at run time, and carries the pieces above.
function(korvane_windows_runtime target)
  if(MINGW)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
    target_link_libraries(${target} PRIVATE korvane_runtime_win)
  endif()
endfunction()

function(korvane_program target description)
  korvane_reproducible(${target})
  korvane_windows_runtime(${target})
  if(WIN32)
    set(KORVANE_PROGRAM ${target})
    set(KORVANE_FILE_DESCRIPTION "${description}")
    # Windows refuses a program whose manifest names another processor.
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(KORVANE_MANIFEST_ARCHITECTURE x86)
    else()
      set(KORVANE_MANIFEST_ARCHITECTURE amd64)
    endif()
    set(KORVANE_MANIFEST_FILE ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest.in
      ${KORVANE_MANIFEST_FILE} @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in
      ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    if(MSVC)
      # The manifest is in the resource; the linker must not add its own.
      target_link_options(${target} PRIVATE /MANIFEST:NO)
    endif()
  endif()

  if(NOT CMAKE_OBJCOPY OR MSVC)
    install(TARGETS ${target} RUNTIME DESTINATION ${KORVANE_PROGRAM_DESTINATION})
    return()
  endif()
  set(shipped ${KORVANE_DIST_DIR}/${target}${CMAKE_EXECUTABLE_SUFFIX})
  set(unneeded)
  if(NOT WIN32)
    # The compiler's and the linker's notes, which Debian's tools strip too;
    # the build-id stays, for debuggers looking for the debug file.
    set(unneeded --remove-section=.comment --remove-section=.note)
  endif()
  # objcopy stamps the PE header with the time of the copy unless it is told
  # another.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVANE_DIST_DIR}
    COMMAND ${KORVANE_WITH_SOURCE_DATE}
            ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${shipped}.debug
    COMMAND ${KORVANE_WITH_SOURCE_DATE}
            ${CMAKE_OBJCOPY} --strip-all ${unneeded} --add-gnu-debuglink=${shipped}.debug
            $<TARGET_FILE:${target}> ${shipped}
    VERBATIM)
  install(PROGRAMS ${shipped} DESTINATION ${KORVANE_PROGRAM_DESTINATION})
  # Kept by the developers, never shipped: cmake --install <build> --component debug
  # puts each beside its program, where addr2line looks for it.
  install(FILES ${shipped}.debug DESTINATION ${KORVANE_PROGRAM_DESTINATION}
    COMPONENT debug EXCLUDE_FROM_ALL)
endfunction()
