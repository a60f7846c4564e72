// A Windows error code as the reports show it: the number, which a reader
// can look up, and Windows' own words for it.
#ifndef KORVANE_PROFILES_ERROR_TEXT_WIN_H_
#define KORVANE_PROFILES_ERROR_TEXT_WIN_H_

#include <string>

namespace korvane {

// "error 32: The process cannot access the file ..." in UTF-8, without the
// text's closing full stop and line end; "error 32" alone when Windows has
// no words for it.
std::string ErrorText(unsigned long code);

}  // namespace korvane

#endif  // KORVANE_PROFILES_ERROR_TEXT_WIN_H_
