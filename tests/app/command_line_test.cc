/*
 * Checks that CommandLineItem picks out the items that follow the program name in a raw command
 * line. A table of narrow cases runs as one parameterized test, each case checking items 1 to 3,
 * and each case's label becomes its test name. Separate tests cover the 4,096-byte limit on an
 * item: what ends an item that reaches it and where the next item begins. The UTF-16 overload
 * takes a measuring function, supplied here, that gives each character's width in code units and
 * in bytes.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane {
namespace {

struct SplitCase {
  const char* name;
  std::string command_line;
  std::vector<std::string> items;  // items 1, 2, 3
};

// An item that the line does not have is expected as an empty string.
const SplitCase kCases[] = {
    {"plain", "prog C:\\Apps 5.0", {"C:\\Apps", "5.0", ""}},
    {"program name skipped whatever it says", "\"C:\\Program Files\\r.exe\" a b", {"a", "b", ""}},
    {"control bytes separate", "prog\t\x01" "a\r\n\x1f" "b", {"a", "b", ""}},
    {"byte 127 and up is ordinary", "prog a\x7f" "b \xe9", {"a\x7f" "b", "\xe9", ""}},
    {"quoted item keeps blanks", "prog \"C:\\My Apps\" 5.0", {"C:\\My Apps", "5.0", ""}},
    {"quoted run inside an item", "prog a\"b c\"d", {"ab cd", "", ""}},
    {"empty pair vanishes", "prog \"\" 5.0", {"5.0", "", ""}},
    {"several empty pairs vanish", "prog \"\"\"\" \"\" a", {"a", "", ""}},
    {"empty pair glued to an item start", "prog \"\"a b", {"a", "b", ""}},
    {"empty pair inside an item is nothing", "prog a\"\"b c", {"ab", "c", ""}},
    {"backslash before quote closes the run", "prog \"C:\\Apps\\\" 5.0", {"C:\\Apps\\", "5.0", ""}},
    {"backslash is ordinary", "prog a\\\\b\\\"c d\"", {"a\\\\b\\c d", "", ""}},
    {"unclosed quote runs to the end", "prog \"a b 5.0", {"a b 5.0", "", ""}},
    {"leading blank kept in quotes", "prog x \" 5.0\"", {"x", " 5.0", ""}},
    {"third item and beyond", "prog a b c d", {"a", "b", "c"}},
    {"nothing after the program", "prog", {"", "", ""}},
    {"empty command line", "", {"", "", ""}},
    {"trailing separators", "prog a   \t ", {"a", "", ""}},
};

// Lets a failing case print as its label instead of its raw fields.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class CommandLineSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CommandLineSplit, GivesItems) {
  const SplitCase& c = GetParam();
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(CommandLineItem(c.command_line.c_str(), i), c.items[i - 1]) << "item " << i;
}

INSTANTIATE_TEST_SUITE_P(Rules, CommandLineSplit, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so "empty
                           // pair vanishes" becomes "empty_pair_vanishes".
                           std::string name;
                           for (char ch : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

// The 4,096 a's fill item 1 exactly, so "bc", which follows with no separator, begins item 2 and
// "d" becomes item 3.
TEST(CommandLineSplit, ItemsStopAt4096BytesAndTheRestBeginsTheNext) {
  const std::string long_item(4096, 'a');
  const std::string line = "prog " + long_item + "bc d";
  EXPECT_EQ(CommandLineItem(line.c_str(), 1), long_item);
  EXPECT_EQ(CommandLineItem(line.c_str(), 2), "bc");
  EXPECT_EQ(CommandLineItem(line.c_str(), 3), "d");
}

// 4,095 a's plus "x" reach 4,096 bytes; "yz" is dropped with the rest of the quoted run, and its
// closing quote ends item 1.
TEST(CommandLineSplit, QuotedRunPastTheLimitIsCutAndEndsTheItem) {
  const std::string line = "prog \"" + std::string(4095, 'a') + "xyz\" next";
  EXPECT_EQ(CommandLineItem(line.c_str(), 1), std::string(4095, 'a') + "x");
  EXPECT_EQ(CommandLineItem(line.c_str(), 2), "next");
}

// The closing quote ends the full item, so the quote right after it opens a new item, "b".
TEST(CommandLineSplit, ItemFilledByAQuotedRunEndsBeforeTheNextQuote) {
  const std::string line = "prog \"" + std::string(4096, 'a') + "\"\"b\" c";
  EXPECT_EQ(CommandLineItem(line.c_str(), 1), std::string(4096, 'a'));
  EXPECT_EQ(CommandLineItem(line.c_str(), 2), "b");
  EXPECT_EQ(CommandLineItem(line.c_str(), 3), "c");
}

// The Windows build splits UTF-16 and counts each character as its bytes in
// the ANSI code page. Here characters from U+0100 count two, as in a
// double-byte page, and a surrogate pair is one character of one byte.
CharacterSize DoubleByteMeasure(const char16_t* p) {
  // A high surrogate followed by a low one is two code units that count as one byte.
  if (p[0] >= 0xD800 && p[0] < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) return {2, 1};
  // Any other unit is one character of one byte below U+0100 and two from U+0100 up, so 2,048
  // copies of U+65E5 come to 4,096 bytes.
  return {1, p[0] >= 0x100 ? 2u : 1u};
}

std::u16string WideItem(const std::u16string& line, int index) {
  return CommandLineItem(line.c_str(), index, &DoubleByteMeasure);
}

TEST(CommandLineSplit, WideItemsAreCutByBytesAndNeverInsideACharacter) {
  const std::u16string kanji(2048, u'\u65E5');  // 4,096 bytes
  const std::u16string pair = u"\U0001F600";
  struct Case {
    const char* name;
    std::u16string line;
    std::vector<std::u16string> items;  // items 1, 2, 3
  };
  // "a" plus 2,047 kanji is 4,095 bytes, so one more kanji would make 4,097 and goes to the next
  // item. Likewise 4,095 a's plus one pair is exactly 4,096. U+3000 and U+FF02 act as ordinary
  // characters.
  const Case cases[] = {
      {"exactly full", u"p " + kanji + u" v", {kanji, u"v", u""}},
      {"a character that would pass the limit begins the next item",
       u"p a" + kanji.substr(1) + u"\u65E5b c", {u"a" + kanji.substr(1), u"\u65E5b", u"c"}},
      {"inside quotes it is dropped, and the item ends with the run",
       u"p \"a" + kanji.substr(1) + u"\u65E5b\"c d", {u"a" + kanji.substr(1), u"c", u"d"}},
      {"a surrogate pair is one character", u"p " + std::u16string(4095, u'a') + pair + u"b",
       {std::u16string(4095, u'a') + pair, u"b", u""}},
      {"separators and quotes are ASCII's", u"p \"x\u3000y\" \uFF02z", {u"x\u3000y", u"\uFF02z", u""}},
  };
  for (const Case& c : cases)
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(WideItem(c.line, i) == c.items[i - 1]) << c.name << ", item " << i;
}

}  // namespace
}  // namespace korvane
