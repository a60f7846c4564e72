#include "app/report.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

struct ReportCase {
  std::string message;
  std::string second_line;
};

TEST(FailureReport, FullStopRule) {
  const ReportCase cases[] = {
      {"'b' is not a valid integer value", "'b' is not a valid integer value."},
      {"Already ends.", "Already ends."},
      {"", ""},
      {"ends in a question?", "ends in a question?."},
      {"ends in blank ", "ends in blank ."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatReport("EConvertError", "korvane-register.exe", 0x2658, c.message),
              "Exception EConvertError in module korvane-register.exe at 00002658.\n" +
                  c.second_line + "\r\n")
        << c.message;
  }
}

TEST(FailureReport, PlaceIsEightUpperCaseHexDigits) {
  EXPECT_EQ(FormatReport("E", "m", 0xABCDEF12u, "x"), "Exception E in module m at ABCDEF12.\nx.\r\n");
  EXPECT_EQ(FormatReport("E", "m", 0, "x"), "Exception E in module m at 00000000.\nx.\r\n");
}

TEST(FailureReport, CutTo1023CharactersBeforeTheLineEnd) {
  const std::string head = "Exception ERegistryException in module korvane-register.exe at 00001000.\n";
  const std::string message(2000, 'm');
  const std::string report = FormatReport("ERegistryException", "korvane-register.exe", 0x1000, message);
  ASSERT_EQ(report.size(), 1023u + 2);
  EXPECT_EQ(report.substr(0, head.size()), head);
  EXPECT_EQ(report.substr(1023), "\r\n");
  EXPECT_EQ(report.find('.', head.size()), std::string::npos);  // the added stop was cut too

  // A report that just fits keeps its full stop.
  const std::string fits(1023 - head.size() - 1, 'm');
  EXPECT_EQ(FormatReport("ERegistryException", "korvane-register.exe", 0x1000, fits),
            head + fits + ".\r\n");

  // Around the limit, by the length the report would have uncut (its
  // added full stop included): one character over is cut too.
  for (const std::size_t uncut : {1022u, 1023u, 1024u, 1025u}) {
    const std::string body(uncut - head.size() - 1, 'm');
    const std::string whole = head + body + ".";
    EXPECT_EQ(FormatReport("ERegistryException", "korvane-register.exe", 0x1000, body),
              whole.substr(0, 1023) + "\r\n")
        << uncut;
  }
}

}  // namespace
}  // namespace korvane
