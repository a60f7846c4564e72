// The report as the Windows programs hand it to the driver, in the code page
// the session runs with: Wine's 1252 here.
#include "app/platform_win.h"

#include <gtest/gtest.h>

#include "handle/handle_win.h"

namespace korvane {
namespace {

// In code page 1252 every byte is a character of its own; by UTF-8's rules
// E9 would lead a character of three bytes that a cut after it splits.
TEST(ConsoleReport, IsCutByTheAnsiCodePage) {
  ASSERT_EQ(1252u, GetACP()) << "run Wine with a Western European locale";
  EXPECT_EQ(ConsoleReport().cut("\xe9\xa9\xa9", 1), 1u);
}

}  // namespace
}  // namespace korvane
