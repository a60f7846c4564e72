// The report's cut in the double-byte code pages of East Asian Windows,
// whatever code page the session runs with.
#include "text/text_win.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

std::string Times(int count, const std::string& text) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

TEST(CodePageCut, NeverSplitsADoubleByteCharacter) {
  const struct {
    unsigned code_page;
    std::string text;
    std::size_t limit;
    std::size_t cut;
  } cases[] = {
      {932, "abcdefghi\x82\xa0z", 10, 9},        // Shift-JIS: the limit falls inside the character
      {932, "abcdefgh\x82\xa0yz", 10, 10},       // the character ends at the limit
      // A trail byte that is a lead byte too (0x9F): only counting from
      // the start tells that the limit falls between two characters.
      {932, Times(6, "\x88\x9f"), 10, 10},
      {932, "a" + Times(6, "\x88\x9f"), 10, 9},
      {932, "abcdefghi\xb1z", 10, 10},           // a half-width katakana takes one byte
      {936, Times(6, "\xd6\xd0"), 11, 10},       // GBK: both bytes of every character lead
      {936, "a" + Times(6, "\xd6\xd0"), 11, 11},
      {1252, Times(20, "\xe9"), 10, 10},         // a single-byte code page: any byte
      {932, "abc", 10, 3},                       // shorter than the limit: whole
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CodePageCut(c.code_page, c.text, c.limit), c.cut) << c.code_page << ", limit " << c.limit;
  }
}

}  // namespace
}  // namespace korvane
