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
  EXPECT_EQ(FormatReport("E", "m", 0x01234567u, "x"), "Exception E in module m at 01234567.\nx.\r\n");
  EXPECT_EQ(FormatReport("E", "m", 0x89ABCDEFu, "x"), "Exception E in module m at 89ABCDEF.\nx.\r\n");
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

// A character that the cut at 1023 bytes would split goes whole: the report
// ends before it. One that ends at the limit stays.
TEST(FailureReport, CutNeverSplitsAUtf8Character) {
  const std::string head = "Exception E in module m at 00000000.\n";
  for (const std::string character : {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"}) {
    for (std::size_t before_limit = 0; before_limit <= character.size(); ++before_limit) {
      // The character's bytes start `before_limit` bytes before byte 1023.
      const std::string message =
          std::string(1023 - before_limit - head.size(), 'm') + character + std::string(50, 'm');
      const std::size_t kept = before_limit >= character.size() ? 1023 : 1023 - before_limit;
      EXPECT_EQ(FormatReport("E", "m", 0, message), (head + message).substr(0, kept) + "\r\n")
          << character.size() << "-byte character, " << before_limit << " bytes before the limit";
    }
  }
}

TEST(Utf8Cut, CountsBytesThatNoSequenceExplainsAsCharacters) {
  const struct {
    std::string text;
    std::size_t limit;
    std::size_t cut;
  } cases[] = {
      {"abc", 5, 3},                                // shorter than the limit: whole
      {"ab\xc3\xa9", 3, 2},                         // a sequence the limit splits goes
      {"ab\xc3\xa9", 4, 4},                         // one that ends there stays
      {std::string(8, '\x80'), 5, 5},               // continuation bytes with no lead
      {"a\xc3x\x80\x80", 3, 3},                     // a lead byte cut off from its sequence
      {"\xe2\x82\xac\x80\x80\x80\x80", 5, 5},            // more continuation bytes than a sequence has
      {"\xf8\x80\x80", 1, 1},                        // not a lead byte in UTF-8
      {"ab\xc1\x80", 3, 3},                         // 0xC0 and 0xC1 would lead overlong forms only: none
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8Cut(c.text, c.limit), c.cut) << c.limit;
}

}  // namespace
}  // namespace korvane
