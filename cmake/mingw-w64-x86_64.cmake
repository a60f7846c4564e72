# Cross build for 64-bit Windows with Debian's MinGW-w64 toolchain, which
# comes in two thread models; the plain compiler name is an alternative that
# may point at either. The programs take win32's: posix's C++ run-time would
# put its threads library into each (about 24 KB).
if(NOT DEFINED mingw_threads)
  set(mingw_threads win32)
endif()
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-${mingw_threads})
set(CMAKE_CXX_COMPILER ${triple}-g++-${mingw_threads})
set(CMAKE_RC_COMPILER ${triple}-windres)
# The test programs' build (tests/windows) takes the posix thread model.
set(KORVANE_TEST_TOOLCHAIN_FILE ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64-posix.cmake)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Tests built for Windows run through Wine.
find_program(WINE_PROGRAM NAMES wine wine64)
if(WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_PROGRAM})
endif()
