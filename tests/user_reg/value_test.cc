/*
 * Checks that values read from a user.reg text come out with the type and bytes Wine would give
 * them. One test looks values up in the fixture's Wine-written file through At and checks each
 * value's name, type and data. It then checks that the binary value's raw lines, reached through
 * its key's section origin and the value's from_origin, keep Wine's wrapping. The other test
 * parses small sections in forms Wine accepts but does not write, checks the data read, and
 * requires SerializeUserReg to return the input byte for byte.
 */
#include "user_reg/value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hive/key_path.h"
#include "hive/value_types.h"
#include "text/unicode.h"
#include "user_reg/fixture.h"
#include "user_reg/origin.h"
#include "user_reg/reader.h"
#include "user_reg/writer.h"

namespace user_reg {

using hive::FindValue;
using hive::Hive;
using hive::Value;

namespace {

using fixture::Bytes;
using fixture::kHeader;
using fixture::Text;

using UserRegValueOnWineFile = fixture::WineFile;

TEST_F(UserRegValueOnWineFile, ValuesKeepTheirTypeAndBytes) {
  std::vector<std::uint8_t> binary;
  // Bytes step by 7 and wrap modulo 256, so i = 37 gives 259, stored as 0x03; the 100 bytes cross
  // 0xff and need several continued lines.
  for (int i = 0; i < 100; ++i) binary.push_back(static_cast<std::uint8_t>(i * 7));
  // Pieces sit between | so that each escape meets its neighbour: a short octal or hex escape
  // before a digit that could be read as part of it, a surrogate pair, a lone surrogate, and the
  // quote and bracket delimiters.
  const std::u16string escapes =
      u"\a\b\t\n\v\f\r\x1b|\x01|\x01" u"5|\x1f" u"8|\"q\"|back\\slash|\x7f|\xe9|\xe9" u"a|\xe9g|\x4e2d|"
      u"\xd83d\xde00|\xd800|[x]";
  const std::string types = "Software\\Fixture\\Types";
  const std::string reg_add = "Software\\Fixture\\RegAdd";
  struct Case {
    std::string key;
    std::string name;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
  };
  // sz_odd and sz_zero are string types whose byte counts are odd or zero, dword_short is a dword
  // of two bytes, and odd_type carries a type number that no REG_ constant used here names.
  const Case cases[] = {
      {types, "", REG_SZ, Text(u"default")},
      {types, "sz_empty", REG_SZ, Text(u"")},
      {types, "sz_odd", REG_SZ, Bytes({0x61, 0x62, 0x63})},
      {types, "sz_zero", REG_SZ, {}},
      {types, "expand", REG_EXPAND_SZ, Text(u"%SystemRoot%\\system32")},
      {types, "multi", REG_MULTI_SZ, Text(std::u16string(u"one\0two\0", 8))},
      {types, "multi_digit", REG_MULTI_SZ, Text(std::u16string(u"a\0" u"7\0", 4))},
      {types, "dword", REG_DWORD, Bytes({0x0a, 0, 0, 0})},
      {types, "dword_max", REG_DWORD, Bytes({0xef, 0xbe, 0xad, 0xde})},
      {types, "dword_short", REG_DWORD, Bytes({1, 2})},
      {types, "qword", REG_QWORD, Bytes({0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01})},
      {types, "binary", REG_BINARY, binary},
      {types, "binary_empty", REG_BINARY, {}},
      {types, "none", REG_NONE, Bytes({0x00, 0xff})},
      {types, "big_endian", REG_DWORD_BIG_ENDIAN, Bytes({0, 0, 1, 2})},
      {types, "odd_type", 0x12345, Bytes({1})},
      {types, "escapes", REG_SZ, Text(escapes)},
      {types, "na\"me\\with=eq[]", REG_SZ, Text(u"v")},
      {types, "Gr\xc3\xb6\xc3\x9f" "e", REG_SZ, Text(u"\xfc")},
      {types, "tab\tname", REG_SZ, Text(u"x")},
      {reg_add, "multi", REG_MULTI_SZ, Text(std::u16string(u"first\0second\0third\0", 19))},
      {reg_add, "\xc3\x9cn\xc3\xaf" "c\xc3\xb6" "d\xc3\xa9", REG_SZ, Text(u"Gr\xfc\xdf" u"e \x4e2d\x6587")},
      {"Software\\Fixture\\Link", "SymbolicLinkValue", REG_LINK,
       korvane::PackUtf16Le(u"\\Registry\\User\\S-1-5-21-0-0-0-1000\\Software\\Fixture\\Target")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " : " + c.name);
    const Value* value = FindValue(At(c.key), c.name);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->name, c.name);
    EXPECT_EQ(value->type, c.type);
    EXPECT_EQ(value->data, c.data);
  }
  // 22 bytes follow the name on the first line and 25 on each continued line, so 22 + 25 * 3 + 3 =
  // 100. Each continued line is indented two spaces, and the last line has no trailing comma.
  EXPECT_EQ(SectionOriginOf(At(types))->RawValue(FindValue(At(types), "binary")->from_origin),
            "\"binary\"=hex:00,07,0e,15,1c,23,2a,31,38,3f,46,4d,54,5b,62,69,70,77,7e,85,8c,93,\\\n"
            "  9a,a1,a8,af,b6,bd,c4,cb,d2,d9,e0,e7,ee,f5,fc,03,0a,11,18,1f,26,2d,34,3b,42,\\\n"
            "  49,50,57,5e,65,6c,73,7a,81,88,8f,96,9d,a4,ab,b2,b9,c0,c7,ce,d5,dc,e3,ea,f1,\\\n"
            "  f8,ff,06,0d,14,1b,22,29,30,37,3e,45,4c,53,5a,61,68,6f,76,7d,84,8b,92,99,a0,\\\n"
            "  a7,ae,b5\n");
}

// Forms Wine reads though it writes them otherwise: kept as they are, with
// the data Wine would read from them.
TEST(UserRegValue, ReadAsWineReadsThemAndKeptAsWritten) {
  struct Case {
    const char* label;
    std::string lines;  // of section [K]
    std::string name;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
  };
  // @ names the default value, so its name is empty. hex(B) gives type 11, REG_QWORD, even with
  // two bytes of data. dword:1f is padded to four little-endian bytes. A blank line ends a run of
  // continuations.
  const Case cases[] = {
      {"CRLF line ends", "#time=1d9a2b3c4d5e6f7\r\n\"v\"=\"a\"\r\n", "v", REG_SZ, Text(u"a")},
      {"str: tag, blanks around =", "@ = str:\"a\"\n", "", REG_SZ, Text(u"a")},
      {"octal, short and long hex escapes", "\"v\"=\"\\101\\x42\\x0043\\x44\"\n", "v", REG_SZ, Text(u"ABCD")},
      {"raw UTF-8 text", "\"\xc3\xa9\"=\"\xe4\xb8\xad\"\n", "\xc3\xa9", REG_SZ, Text(u"\x4e2d")},
      {"upper-case hex", "\"v\"=hex(B):0A,FF\n", "v", REG_QWORD, Bytes({0x0a, 0xff})},
      {"short dword", "\"v\"=dword:1f\n", "v", REG_DWORD, Bytes({0x1f, 0, 0, 0})},
      {"continuation without comma", "\"v\"=hex:01\\\n02, 03 ,\\\n\n", "v", REG_BINARY, Bytes({1, 2, 3})},
      {"comment in a section", "; note\n\"v\"=dword:00000001\n", "v", REG_DWORD, Bytes({1, 0, 0, 0})},
      {"no line end at the end", "\"v\"=\"a\"", "v", REG_SZ, Text(u"a")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string text = std::string(kHeader) + "\n[K] 1700000000\n" + c.lines;
    Hive tree;
    ParseUserReg(text, tree);
    Value* value = FindValue(*Lookup(tree.root, "K"), c.name);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type, c.type);
    EXPECT_EQ(value->data, c.data);
    // Equality with the input shows that these forms are kept as they stood, not rewritten the way
    // Wine writes them.
    EXPECT_EQ(SerializeUserReg(tree), text);
  }
}

}  // namespace
}  // namespace user_reg
