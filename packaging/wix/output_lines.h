// A program's standard output as the lines an installer's log shows.
#ifndef KORVANE_PACKAGING_WIX_OUTPUT_LINES_H_
#define KORVANE_PACKAGING_WIX_OUTPUT_LINES_H_

#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// Lines end in LF or in CR LF (the tool's report has one of each), or in
// CR CR LF, as a program writes CR LF through a text-mode stream; a last
// line without its end counts as well. Empty lines are left out: a log line
// without text tells the reader nothing.
std::vector<std::string> OutputLines(std::string_view output);

}  // namespace korvane

#endif  // KORVANE_PACKAGING_WIX_OUTPUT_LINES_H_
