// Splits a raw command line into items the way installers expect this tool
// to: no escape character, quoted runs inside items, an empty "" pair
// skipped, items cut at 4096 bytes.
#ifndef KORVANE_APP_COMMAND_LINE_H_
#define KORVANE_APP_COMMAND_LINE_H_

#include <string>

namespace korvane {

constexpr std::size_t kMaxItemBytes = 4096;

// Item `index` of `command_line`; item 0 names the program. An item beyond
// the last one is empty text.
std::string CommandLineItem(const char* command_line, int index);

}  // namespace korvane

#endif  // KORVANE_APP_COMMAND_LINE_H_
