/*
 * Cuts the text at each LF, drops every CR before it, and keeps only the lines left with text.
 */
#include "output_lines.h"

namespace korvane {

std::vector<std::string> OutputLines(std::string_view output) {
  std::vector<std::string> lines;
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    // With no LF left, the whole rest is the last line, and the loop ends.
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
  }
  return lines;
}

}  // namespace korvane
