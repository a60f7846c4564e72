#include "text/unicode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {
namespace {

// Each length of UTF-8 sequence at its bounds, and the characters beyond
// U+FFFF that take a surrogate pair.
TEST(Text, Utf8AndUtf16ConvertBothWays) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"A\x7f", u"A\x7f"},
      {"\xc2\x80\xdf\xbf", u"\x80\x7ff"},
      {"\xe0\xa0\x80\xe4\xb8\xad\xef\xbf\xbf", u"\x800\x4e2d\xffff"},
      {"\xed\x9f\xbf\xee\x80\x80", u"\xd7ff\xe000"},  // either side of the surrogates
      {"\xf0\x90\x80\x80", u"\xd800\xdc00"},          // U+10000
      {"\xf0\x9f\x98\x80" "a", u"\xd83d\xde00" u"a"}, // U+1F600
      {"\xf4\x8f\xbf\xbf", u"\xdbff\xdfff"},          // U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.utf8));
    EXPECT_TRUE(IsUtf8(c.utf8));
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
  }
}

TEST(Text, MalformedUtf8IsRefused) {
  const std::string cases[] = {
      "\x80",                  // a continuation byte alone
      "a\xbf" "b",
      "\xc0\xaf",              // overlong forms
      "\xc1\xbf",
      "\xe0\x9f\xbf",
      "\xf0\x8f\xbf\xbf",
      "\xed\xa0\x80",          // a surrogate
      "\xed\xbf\xbf",
      "\xf4\x90\x80\x80",      // beyond U+10FFFF
      "\xf5\x80\x80\x80",
      "\xfe", "\xff",
      "\xc3",                  // cut short at the end
      "\xe4\xb8",
      "\xf0\x9f\x98",
      "\xc3" "A",              // a sequence broken off by another character
      "\xe4\xb8" "A",
      "\xf0\x9f\x98\xc3\xa9",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_FALSE(IsUtf8(text));
    EXPECT_FALSE(IsUtf8("ok " + text + " ok"));
    EXPECT_EQ(Utf8ToUtf16(text), std::nullopt);
  }
  // Cut short by the end of a view into a text whose next bytes would
  // complete it.
  const std::string whole = "a\xe4\xb8\xad";
  for (std::size_t cut = 2; cut < whole.size(); ++cut) {
    EXPECT_FALSE(IsUtf8(std::string_view(whole).substr(0, cut))) << cut;
    EXPECT_EQ(Utf8ToUtf16(std::string_view(whole).substr(0, cut)), std::nullopt) << cut;
  }
}

TEST(Text, UnpairedSurrogatesBecomeReplacementCharacters) {
  const std::string kReplacement = "\xef\xbf\xbd";
  const struct {
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {u"\xd800", kReplacement},
      {u"\xdc00", kReplacement},
      {u"a\xd83d", "a" + kReplacement},                   // a high one at the end
      {u"\xd83d" u"a", kReplacement + "a"},               // a high one before no low one
      {u"\xde00\xd83d", kReplacement + kReplacement},     // a pair the wrong way round
      {u"\xd83d\xd83d\xde00", kReplacement + "\xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.utf8));
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
  }
}

TEST(Text, Utf16IsPackedLowByteFirstAndAnOddLastByteIsNoUnit) {
  const struct {
    std::u16string units;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {u"", {}},
      {u"A", {0x41, 0x00}},
      {u"\x4e2d\xff00", {0x2d, 0x4e, 0x00, 0xff}},
      {std::u16string(u"a\0", 2), {0x61, 0x00, 0x00, 0x00}},
      {u"\xd83d\xde00", {0x3d, 0xd8, 0x00, 0xde}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(PackUtf16Le(c.units), c.bytes);
    EXPECT_EQ(UnpackUtf16Le(c.bytes), c.units);
    std::vector<std::uint8_t> odd = c.bytes;
    odd.push_back(0x7f);
    EXPECT_EQ(UnpackUtf16Le(odd), c.units);
  }
}

}  // namespace
}  // namespace korvane
