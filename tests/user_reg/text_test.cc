#include "user_reg/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace user_reg {
namespace {

std::u16string ReadBack(const std::string& escaped, char end) {
  const std::string text = escaped + end;
  std::size_t pos = 0;
  const std::u16string units = ReadText(text, pos, end, 1, "unterminated");
  EXPECT_EQ(pos, text.size());
  return units;
}

// Escapes as Wine writes them, where the escape could swallow the character
// after it, and the characters that must be escaped to be read back.
TEST(UserRegText, EscapedTextsAreWinesAndReadBackAsTheSameUnits) {
  const struct {
    std::u16string units;
    char delimiter1;
    char delimiter2;
    std::string escaped;
  } cases[] = {
      {u"\xe9", '"', '"', "\\xe9"},
      {u"\xe9g", '"', '"', "\\xe9g"},
      {u"\xe9" u"a", '"', '"', "\\x00e9a"},  // a hex digit after a short \x escape
      {u"\x80" u"F", '"', '"', "\\x0080F"},
      {u"\x4e2d" u"1", '"', '"', "\\x4e2d1"},
      {u"\xe9\xe9", '"', '"', "\\xe9\\xe9"},
      {u"\xd83d\xde00" u"b", '"', '"', "\\xd83d\\xde00b"},
      {u"\xdc00" u"0", '"', '"', "\\xdc000"},  // a lone surrogate
      {u"\x01", '"', '"', "\\1"},
      {u"\x01" u"5", '"', '"', "\\0015"},  // an octal digit after a short octal escape
      {u"\x01" u"8", '"', '"', "\\18"},
      {u"\x1f" u"7", '"', '"', "\\0377"},
      {std::u16string(u"\0" u"0", 2), '"', '"', "\\0000"},
      {u"\a\b\t\n\v\f\r\x1b", '"', '"', "\\a\\b\\t\\n\\v\\f\\r\\e"},
      {u"\x1b" u"1", '"', '"', "\\e1"},
      {u"\x7f ~", '"', '"', "\x7f ~"},
      {u"a\\b", '"', '"', "a\\\\b"},
      {u"say \"hi\" [x]", '"', '"', "say \\\"hi\\\" [x]"},
      {u"[x] \"y\" \\", '[', ']', "\\[x\\] \"y\" \\\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.escaped);
    std::string escaped;
    AppendEscaped(c.units, c.delimiter1, c.delimiter2, escaped);
    EXPECT_EQ(escaped, c.escaped);
    EXPECT_EQ(ReadBack(c.escaped, c.delimiter2), c.units);
  }
}

TEST(UserRegText, EveryUnitBeforeEveryCharacterReadsBackAsWritten) {
  std::vector<char16_t> units;
  for (char16_t unit = 0; unit <= 0x100; ++unit) units.push_back(unit);
  for (char16_t unit : {0x7ff, 0xd7ff, 0xd800, 0xdbff, 0xdc00, 0xdfff, 0xfffe, 0xffff}) units.push_back(unit);
  for (const char end : {'"', ']'}) {
    const char start = end == ']' ? '[' : '"';
    for (const char16_t unit : units) {
      for (const char16_t next : units) {
        const std::u16string text = {unit, next};
        std::string escaped;
        AppendEscaped(text, start, end, escaped);
        ASSERT_EQ(ReadBack(escaped, end), text) << escaped;
      }
    }
  }
}

}  // namespace
}  // namespace user_reg
