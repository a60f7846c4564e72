#include "packaging/wix/output_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/report.h"

namespace korvane {
namespace {

// The report's first line ends in LF alone, its second in CR LF: neither
// end may reach the log.
TEST(OutputLines, TheToolsReportGivesItsTwoLines) {
  const std::string report =
      FormatReport("ERegistryException", "korvane-register.exe", 0x5B80, "Invalid data type");
  const std::vector<std::string> lines = {
      "Exception ERegistryException in module korvane-register.exe at 00005B80.",
      "Invalid data type."};
  EXPECT_EQ(lines, OutputLines(report));
}

TEST(OutputLines, EndsAndEmptyLines) {
  struct Case {
    std::string output;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a\nb", {"a", "b"}},
      {"a\r\n\r\n\nb\r\n", {"a", "b"}},
      {"a\r", {"a"}},
      {"\r\n", {}},
      {"a\rb\n", {"a\rb"}},
      {"a\r\r\n", {"a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.lines, OutputLines(c.output)) << c.output;
}

}  // namespace
}  // namespace korvane
