// What the command-line splitter promises for any bytes, as one check that
// the fuzz target runs and the unit tests replay on the kept inputs.
#ifndef KORVANE_TESTS_FUZZ_COMMAND_LINE_PROPERTY_H_
#define KORVANE_TESTS_FUZZ_COMMAND_LINE_PROPERTY_H_

#include <string>

#include "app/command_line.h"

namespace korvane::fuzz {

using Splitter = std::string (*)(const char* command_line, int index);

// Empty when `split` keeps its promises on `input`, taken as a command line
// up to its first NUL; otherwise the first promise broken. Items past the
// first 100 are not looked at, to bound the cost of one run.
std::string CheckCommandLine(const std::string& input, Splitter split = CommandLineItem);

}  // namespace korvane::fuzz

#endif  // KORVANE_TESTS_FUZZ_COMMAND_LINE_PROPERTY_H_
