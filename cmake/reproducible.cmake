# Two builds of one commit give the same bytes wherever they are made: every
# time stamped into a program, a debug file or a package is the commit's,
# and the debug information names the sources under one fixed folder.
#
# The time, in seconds since 1970, is SOURCE_DATE_EPOCH from the environment
# when set; otherwise the commit's (git log -1 --format=%ct); for sources that
# are not a git checkout of their own, that of the newest entry of
# packaging/debian/changelog.in.
set(KORVANE_SOURCE_PREFIX /korvane-register)

function(korvane_changelog_time out)
  file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in trailers REGEX "^ -- ")
  list(GET trailers 0 newest)
  # " -- <maintainer>  <date>": two spaces before the date.
  string(REGEX REPLACE "^ -- .*  " "" date "${newest}")
  execute_process(COMMAND date -u -d "${date}" +%s
    OUTPUT_VARIABLE seconds OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Cannot read the date of the changelog's newest entry: '${date}'; set SOURCE_DATE_EPOCH")
  endif()
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()

function(korvane_source_date_epoch out)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(${out} $ENV{SOURCE_DATE_EPOCH} PARENT_SCOPE)
    return()
  endif()
  find_package(Git QUIET)
  if(GIT_EXECUTABLE)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE seconds OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel --absolute-git-dir
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE git_places OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REPLACE "\n" ";" git_places "${git_places};;")
    list(GET git_places 0 top)
    list(GET git_places 1 git_dir)
    file(REAL_PATH ${PROJECT_SOURCE_DIR} sources)
    # Sources copied into another project's checkout are not its commit.
    if(status EQUAL 0 AND seconds MATCHES "^[0-9]+$" AND top STREQUAL sources)
      # A new commit or checkout configures again, for its own time.
      if(EXISTS ${git_dir}/logs/HEAD)
        set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY
          CMAKE_CONFIGURE_DEPENDS ${git_dir}/logs/HEAD)
      endif()
      set(${out} ${seconds} PARENT_SCOPE)
      return()
    endif()
  endif()
  korvane_changelog_time(seconds)
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()

korvane_source_date_epoch(KORVANE_SOURCE_DATE_EPOCH)
message(STATUS "Time stamped into what ships: ${KORVANE_SOURCE_DATE_EPOCH} (SOURCE_DATE_EPOCH)")

# binutils (ld, objcopy) and CPack read the time from the environment.
set(KORVANE_WITH_SOURCE_DATE ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${KORVANE_SOURCE_DATE_EPOCH})

# What a shipped target's bytes must not depend on: the folder of the sources
# and of the build, and the time of the link.
function(korvane_reproducible target)
  if(MSVC)
    return()
  endif()
  set(maps -ffile-prefix-map=${PROJECT_SOURCE_DIR}=${KORVANE_SOURCE_PREFIX})
  file(RELATIVE_PATH binary_in_source ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  if(binary_in_source MATCHES "^\\.\\./")
    # A build outside the sources: its generated files get a fixed folder too.
    list(APPEND maps -ffile-prefix-map=${PROJECT_BINARY_DIR}=${KORVANE_SOURCE_PREFIX}/build)
  endif()
  target_compile_options(${target} PRIVATE ${maps})
  if(MINGW)
    target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp)
  endif()
endfunction()
