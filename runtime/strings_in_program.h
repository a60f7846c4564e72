// Read before every source of the MinGW builds (CMakeLists.txt), so that
// std::string and std::wstring are instantiated in the program, member by
// member as its code uses them, instead of linked from libstdc++ whole (a
// library object of about 33 KB for each, and on 32-bit Windows its unwind
// tables too). libstdc++'s headers declare the library's instantiations
// extern only while this switch is on; they turn it off themselves for
// C++20, and for a library configured without them.
#ifndef KORVANE_RUNTIME_STRINGS_IN_PROGRAM_H_
#define KORVANE_RUNTIME_STRINGS_IN_PROGRAM_H_

#include <bits/c++config.h>

#undef _GLIBCXX_EXTERN_TEMPLATE
#define _GLIBCXX_EXTERN_TEMPLATE 0

#endif  // KORVANE_RUNTIME_STRINGS_IN_PROGRAM_H_
