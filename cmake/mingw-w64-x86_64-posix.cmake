# The same cross build in the posix thread model, whose C++ run-time has
# std::mutex, which GoogleTest needs: the Windows test programs' build.
set(mingw_threads posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)
