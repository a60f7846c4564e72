/*
 * Checks that the user.reg reader and writer keep a Wine-written registry file intact. Parsing a
 * fixture and serializing it again must give the same bytes, values and key metadata must match
 * what Wine stored, and names must sort and compare as Wine does. The WineFile fixture parses the
 * fixture file into a Hive once per test. StandInChanges then mounts that hive so Win32 registry
 * calls edit it, pins the touched keys' modified times to kWineTime, and compares the output with
 * the original text patched by Replace. Free-standing tests build small texts after kHeader to
 * cover forms Wine reads but does not write, files whose keys are made one by one, and input the
 * parser must refuse with a FormatError naming the line.
 */
#include "registry/posix/user_reg_reader.h"
#include "registry/posix/user_reg_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/user_reg_property.h"
#include "registry/posix/key_path.h"
#include "registry/posix/mount.h"
#include "registry/posix/name_order.h"
#include "registry/posix/user_reg_origin.h"
#include "registry/posix/winreg.h"

namespace hive {
namespace {

// A user.reg as Wine 8.0 wrote it: a fresh prefix's, trimmed to a few of its
// sections, plus keys and values of every kind set through the registry
// functions and `wine reg add` (Software\Fixture).
std::string Fixture() {
  // Keeps the directory of this source file, up to and including its last '/', so the fixture is
  // found beside it; with no '/' at all, npos + 1 wraps to 0 and the path becomes the relative
  // fixtures/user.reg.
  std::string path = __FILE__;
  path = path.substr(0, path.find_last_of('/') + 1) + "fixtures/user.reg";
  // Binary mode keeps the file's bytes, line ends included, exactly as stored, since the tests
  // compare serialized output with this text byte for byte; a missing file gives an empty string,
  // which SetUp refuses.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A text as the registry keeps it, terminating NUL included.
std::vector<std::uint8_t> Text(const std::u16string& units) { return PackUtf16Le(units + u'\0'); }

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
  return std::vector<std::uint8_t>(values.begin(), values.end());
}

// Visits a key before its subkeys, depth first, reaching every level through Subkeys.
void ForEachKey(Key& key, const std::function<void(Key&)>& visit) {
  visit(key);
  for (auto& sub : Subkeys(key)) ForEachKey(*sub, visit);
}

// Replaces only the first occurrence of from; when from is absent the test is marked failed and
// the text comes back unchanged, so the comparison that follows fails too instead of passing by
// accident.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The time Wine gave the fixture's Types key; its header shows 1797339432.
constexpr std::uint64_t kWineTime = 0x1dd8c93cd6b6562;

class WineFile : public ::testing::Test {
 protected:
  void SetUp() override {
    text = Fixture();
    ASSERT_FALSE(text.empty());
    ParseUserReg(text, hive);
  }

  // Returns the key at a backslash path below the root; an absent key records a failure and
  // returns the root instead, so callers go on without dereferencing null.
  Key& At(const std::string& path) {
    auto key = Lookup(hive.root, path);
    if (!key) ADD_FAILURE() << "no key " << path;
    return key ? *key : *hive.root;
  }

  std::string text;
  Hive hive;
};

// Parsing alone must leave the hive unchanged, and an unchanged hive must write back the exact
// text it was read from.
TEST_F(WineFile, ComesBackByteForByte) {
  EXPECT_EQ(SerializeUserReg(hive), text);
  EXPECT_FALSE(hive.changed);
}

// Writing every section anew must still reproduce Wine's bytes, which checks the writer's own
// formatting against Wine's for each section in the fixture.
TEST_F(WineFile, EverySectionWrittenAnewIsWhatWineWrote) {
  korvane::fuzz::WriteAllAnew(hive);
  EXPECT_EQ(SerializeUserReg(hive), text);
}

TEST_F(WineFile, ValuesKeepTheirTypeAndBytes) {
  std::vector<std::uint8_t> binary;
  // 100 bytes of i * 7 modulo 256: i = 36 gives 0xfc and i = 37 gives 259 - 256 = 0x03, the
  // "fc,03" seen in the expected line below.
  for (int i = 0; i < 100; ++i) binary.push_back(static_cast<std::uint8_t>(i * 7));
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
  // Covers each value type plus edge cases: REG_SZ data of odd length or of no bytes at all, a
  // two-byte REG_DWORD, an unknown type number, names with quotes, backslashes, '=', brackets, a
  // tab and non-ASCII text, and a REG_LINK target stored without a terminating NUL.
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
       PackUtf16Le(u"\\Registry\\User\\S-1-5-21-0-0-0-1000\\Software\\Fixture\\Target")},
  };
  // Each value is found by name and must keep that name's spelling, its type and its data byte for
  // byte.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " : " + c.name);
    const Value* value = FindValue(At(c.key), c.name);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->name, c.name);
    EXPECT_EQ(value->type, c.type);
    EXPECT_EQ(value->data, c.data);
  }
  // The value's line as read keeps Wine's wrapping: the hex bytes run over several lines, each
  // ending in a backslash and each continuation indented by two spaces.
  EXPECT_EQ(SectionOriginOf(At(types))->RawValue(FindValue(At(types), "binary")->from_origin),
            "\"binary\"=hex:00,07,0e,15,1c,23,2a,31,38,3f,46,4d,54,5b,62,69,70,77,7e,85,8c,93,\\\n"
            "  9a,a1,a8,af,b6,bd,c4,cb,d2,d9,e0,e7,ee,f5,fc,03,0a,11,18,1f,26,2d,34,3b,42,\\\n"
            "  49,50,57,5e,65,6c,73,7a,81,88,8f,96,9d,a4,ab,b2,b9,c0,c7,ce,d5,dc,e3,ea,f1,\\\n"
            "  f8,ff,06,0d,14,1b,22,29,30,37,3e,45,4c,53,5a,61,68,6f,76,7d,84,8b,92,99,a0,\\\n"
            "  a7,ae,b5\n");
}

TEST_F(WineFile, KeysKeepTheirSectionsOptionsAndTimes) {
  // The preamble is the text before the first section: the header line, the comment naming the
  // user's key, a blank line and the #arch line.
  EXPECT_EQ(SectionOriginOf(*hive.root)->File().preamble,
            "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
            "#arch=win64\n");

  const std::string cheese = "Software\\Fixture\\K\xc3\xa4se";
  const Key& deep = At(cheese + "\\[Bracket]\\Deep");
  // Deep has a section of its own in the file, so its text is kept from the blank line before the
  // section line through its last value.
  EXPECT_TRUE(SectionOriginOf(deep)->Kept());
  EXPECT_EQ(SectionOriginOf(deep)->SectionText(),
            "\n[Software\\\\Fixture\\\\K\\xe4se\\\\\\[Bracket\\]\\\\Deep] 1797339432\n#time=1dd8c93cd6c8b7c\n"
            "\"d\"=dword:00000002\n");
  EXPECT_EQ(deep.modified, 0x1dd8c93cd6c8b7cu);
  // These keys exist only because Deep's path names them; they had no section, so none is kept for
  // them.
  for (const std::string& implied : {std::string("Software"), cheese, cheese + "\\[Bracket]"}) {
    SCOPED_TRACE(implied);
    EXPECT_FALSE(SectionOriginOf(At(implied))->HadSection());
    EXPECT_TRUE(SectionOriginOf(At(implied))->SectionText().empty());
  }
  EXPECT_EQ(At(cheese + "\\[Bracket]").modified, deep.modified);  // as Wine dates a key without a section

  // Options keep the option lines as written, quotes and escapes included; a key with no option
  // lines has an empty list.
  EXPECT_EQ(SectionOriginOf(At("Software\\Fixture\\Classy"))->Options(), std::vector<std::string>{"#class=\"My \\\"Class\\\" \\xe9\""});
  EXPECT_EQ(SectionOriginOf(At("Software\\Fixture\\Link"))->Options(), std::vector<std::string>{"#link"});
  EXPECT_TRUE(SectionOriginOf(At("Software\\Fixture\\Types"))->Options().empty());
  EXPECT_EQ(At("Software\\Fixture\\Types").modified, kWineTime);
  // Empty had a section with no values, which sets it apart from keys that had no section at all.
  EXPECT_TRUE(Values(At("Software\\Fixture\\Empty")).empty());
  EXPECT_TRUE(SectionOriginOf(At("Software\\Fixture\\Empty"))->HadSection());
  // A key name made of four-byte UTF-8 characters must still be found by its UTF-8 path.
  EXPECT_TRUE(SectionOriginOf(At("Control Panel\\International\\\xf0\x9f\x8c\x8e\xf0\x9f\x8c\x8f\xf0\x9f\x8c\x8d"))->HadSection());
}

// Names in the order Wine 8.0 wrote them, as subkeys and as values, in the
// fixture's Software\Fixture\Order.
const char* const kWineOrder[] = {
    "A",  "A[1]",  "a^", "A_B", "A`", "AB", "A~", "B", "b1", "Zeta", "zz",
    "\xc3\x9f" /* ß */, "\xc3\x84rger" /* Ärger */, "\xc3\xbf" /* ÿ */, "\xc4\x80" /* Ā */,
    "\xce\xa9" /* Ω */, "\xf0\x9f\x98\x80" /* U+1F600 */, "\xef\xac\x81" /* ﬁ */,
};

// Order holds the same names as subkeys and as values, and both lists must come out in
// kWineOrder's order.
TEST_F(WineFile, NamesCompareInWinesOrder) {
  std::vector<std::string> subkeys;
  for (const auto& sub : Subkeys(At("Software\\Fixture\\Order"))) subkeys.push_back(sub->name);
  std::vector<std::string> values;
  for (const Value& value : Values(At("Software\\Fixture\\Order"))) values.push_back(value.name);
  const std::vector<std::string> wine(std::begin(kWineOrder), std::end(kWineOrder));
  EXPECT_EQ(subkeys, wine);
  EXPECT_EQ(values, wine);

  // Each neighbouring pair must compare strictly less one way and strictly greater the other, so
  // the order has no ties and is checked in both directions.
  for (std::size_t i = 0; i + 1 < wine.size(); ++i) {
    EXPECT_LT(CompareNames(wine[i], wine[i + 1]), 0) << wine[i] << " / " << wine[i + 1];
    EXPECT_GT(CompareNames(wine[i + 1], wine[i]), 0) << wine[i + 1] << " / " << wine[i];
  }
  // SameName folds case one character to one character: ä matches Ä and ω matches Ω, but ß does
  // not match ss.
  EXPECT_TRUE(SameName("\xc3\xa4RGER", "\xc3\x84rger"));
  EXPECT_TRUE(SameName("\xcf\x89", "\xce\xa9"));  // ω, Ω
  EXPECT_FALSE(SameName("\xc3\x9f", "ss"));
}

// Mounts the parsed hive so that Reg* calls on HKEY_CURRENT_USER act on it; each test then expects
// the fixture text with only the affected section changed.
class StandInChanges : public WineFile {
 protected:
  void SetUp() override {
    WineFile::SetUp();
    mount.emplace(hive);
  }
  // Unmounts after each test body, before the base fixture's hive is destroyed.
  void TearDown() override { mount.reset(); }

  std::optional<Mount> mount;

  // Packs the value little-endian, as REG_DWORD data is laid out: 42 becomes 2a 00 00 00.
  void SetDword(HKEY key, const char* name, DWORD value) {
    const BYTE bytes[] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                          static_cast<BYTE>(value >> 24)};
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, bytes, sizeof bytes), ERROR_SUCCESS);
  }
};

TEST_F(StandInChanges, NewKeyIsWrittenAsWineWouldAndTheRestAsRead) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Fixture\\New", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The byte count includes the terminating NUL; in the file the é comes out as the escape \xe9
  // and the quotes as \".
  const char hello[] = "hello \"\xc3\xa9\"";
  ASSERT_EQ(RegSetValueExA(key, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(hello), sizeof hello),
            ERROR_SUCCESS);
  SetDword(key, "Number", 42);
  RegCloseKey(key);
  // A volatile key and its value must not reach the written file: the expected text adds only New.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Fixture\\Passing", 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  SetDword(key, "Never", 1);
  RegCloseKey(key);
  // Pins the new key's time so its section line and #time line match kWineTime rather than the
  // clock.
  At("Software\\Fixture\\New").modified = kWineTime;

  const std::string added =
      "\n[Software\\\\Fixture\\\\New] 1797339432\n#time=1dd8c93cd6b6562\n"
      "\"Number\"=dword:0000002a\n"
      "\"Text\"=\"hello \\\"\\xe9\\\"\"\n";
  // New sorts before Order among Software\Fixture's subkeys, so its section is expected just
  // before Order's, with its values in name order, Number before Text.
  const std::string order = "\n[Software\\\\Fixture\\\\Order]";
  EXPECT_EQ(SerializeUserReg(hive), Replace(text, order, added + order));
}

TEST_F(StandInChanges, DeletedKeyGoesAndItsEmptiedParentGetsASection) {
  const std::string bracket = "Software\\Fixture\\K\xc3\xa4se\\[Bracket]";
  // Deleting Deep removes its section; [Bracket], which had no section of its own, is left empty.
  ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, (bracket + "\\Deep").c_str()), ERROR_SUCCESS);
  At(bracket).modified = kWineTime;

  const std::string deep =
      "\n[Software\\\\Fixture\\\\K\\xe4se\\\\\\[Bracket\\]\\\\Deep] 1797339432\n#time=1dd8c93cd6c8b7c\n"
      "\"d\"=dword:00000002\n";
  // The emptied parent takes Deep's place with a section of its own that holds only its section
  // line and the pinned #time.
  const std::string emptied = "\n[Software\\\\Fixture\\\\K\\xe4se\\\\\\[Bracket\\]] 1797339432\n#time=1dd8c93cd6b6562\n";
  EXPECT_EQ(SerializeUserReg(hive), Replace(text, deep, emptied));
}

TEST_F(StandInChanges, ChangedKeyKeepsItsClassAndValues) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Fixture\\ClassyWithValue", 0, KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  // Adding w marks the key changed, so its section is written anew: the #class line and v stay, w
  // follows v, and #time takes the pinned value.
  SetDword(key, "w", 5);
  RegCloseKey(key);
  At("Software\\Fixture\\ClassyWithValue").modified = kWineTime;

  const std::string before =
      "\n[Software\\\\Fixture\\\\ClassyWithValue] 1797339432\n#time=1dd8c93cd6c6e8a\n#class=\"C\"\n"
      "\"v\"=dword:00000001\n";
  const std::string after =
      "\n[Software\\\\Fixture\\\\ClassyWithValue] 1797339432\n#time=1dd8c93cd6b6562\n#class=\"C\"\n"
      "\"v\"=dword:00000001\n\"w\"=dword:00000005\n";
  EXPECT_EQ(SerializeUserReg(hive), Replace(text, before, after));
}

constexpr char kHeader[] = "WINE REGISTRY Version 2\n";

// Forms Wine reads though it writes them otherwise: kept as they are, with
// the data Wine would read from them.
TEST(UserRegVariants, ReadAsWineReadsThemAndKeptAsWritten) {
  struct Case {
    const char* label;
    std::string lines;  // of section [K]
    std::string name;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
  };
  // Worked escapes: octal \101 is 'A', \x42 is 'B', the four-digit \x0043 is 'C' and \x44 is 'D'.
  // hex(B) reads type 0xB, REG_QWORD, and keeps its two bytes as given, while dword:1f widens to
  // four little-endian bytes.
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
    Hive hive;
    ParseUserReg(text, hive);
    Value* value = FindValue(*Lookup(hive.root, "K"), c.name);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type, c.type);
    EXPECT_EQ(value->data, c.data);
    EXPECT_EQ(SerializeUserReg(hive), text);
  }
}

TEST(UserRegVariants, RewrittenSectionKeepsValueLinesAsRead) {
  // The spaces around '=' and the str: tag are both forms Wine reads but does not write.
  const std::string text = std::string(kHeader) + "\n[K] 1700000000\n\"x\" = str:\"y\"\n";
  Hive hive;
  ParseUserReg(text, hive);
  Key& key = *Lookup(hive.root, "K");
  // No #time line is given, so the time comes from the section line: 1700000000 seconds at
  // 10,000,000 ticks each plus the fixed offset, 133444736000000000 in all.
  EXPECT_EQ(key.modified, 1700000000ull * 10000000 + 116444736000000000ull);  // from the header alone
  Value added;
  added.name = "z";
  added.type = REG_BINARY;
  added.data = Bytes({0xab});
  SetValue(key, added);
  // Marks the key changed so its section is written anew: x keeps its line as read, z is written
  // in Wine's form, and the #time line it now gets carries the same time in hex.
  key.origin->Changed();
  EXPECT_EQ(SerializeUserReg(hive),
            std::string(kHeader) + "\n[K] 1700000000\n#time=1da1747c66d0000\n\"x\" = str:\"y\"\n\"z\"=hex:ab\n");
}

// Wine never writes a key twice, but reads such a file as one key.
TEST(UserRegVariants, KeyGivenInTwoSectionsHasTheValuesOfBoth) {
  const std::string text = std::string(kHeader) +
                           "\n[K] 1700000000\n\"a\"=dword:00000001\n\"b\"=\"first\"\n"
                           "\n[L] 1700000000\n\"l\"=dword:00000003\n"
                           "\n[K] 1700000000\n\"B\"=\"second\"\n\"c\"=hex:02\n";
  Hive hive;
  ParseUserReg(text, hive);
  Key& key = *Lookup(hive.root, "K");
  std::vector<std::string> names;
  for (const Value& value : Values(key)) names.push_back(value.name);
  // Values merge by name regardless of case: "B" in the second section sets b again, so b keeps
  // its first spelling and place while taking the later data.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(FindValue(key, "b")->data, Text(u"second"));
  // Unchanged, both sections stand where the key first did.
  EXPECT_EQ(SerializeUserReg(hive),
            std::string(kHeader) +
                "\n[K] 1700000000\n\"a\"=dword:00000001\n\"b\"=\"first\"\n"
                "\n[K] 1700000000\n\"B\"=\"second\"\n\"c\"=hex:02\n"
                "\n[L] 1700000000\n\"l\"=dword:00000003\n");
}

TEST(UserRegVariants, OptionLinesKeepNoCarriageReturn) {
  // Option lines ending in one or two carriage returns, the last one possibly with no line feed,
  // must give options without them and still write back unchanged.
  for (const std::string& last : {std::string("#link\r"), std::string("#link\r\r\n")}) {
    SCOPED_TRACE(last);
    const std::string text = std::string(kHeader) + "\n[K] 1700000000\n#class=\"C\"\r\r\n" + last;
    Hive hive;
    ParseUserReg(text, hive);
    Key& key = *Lookup(hive.root, "K");
    EXPECT_EQ(SectionOriginOf(key)->Options(), (std::vector<std::string>{"#class=\"C\"", "#link"}));
    EXPECT_EQ(SerializeUserReg(hive), text);
  }
}

TEST(UserRegVariants, EmptyHiveIsAHeaderAlone) {
  Hive hive;
  EXPECT_EQ(SerializeUserReg(hive), kHeader);
}

// Keys below one parent given as in no order Wine writes: a descending run,
// an ascending one with a subkey each, one key again; more of them than are
// made at once.
std::string ManyKeys() {
  // Other comes first in the text although it sorts after Many, and Apps comes last although it
  // sorts first.
  std::string text = std::string(kHeader) + "\n[Software\\\\Other] 1700000000\n\"v\"=\"x\"\n";
  char section[160];
  // 3000 sections from K05998 down to K00000 in steps of 2, then 3000 Sub sections under the odd
  // keys K00001 to K05999, rising; K01000 appears once more at the end with a value of its own.
  for (int i = 5998; i >= 0; i -= 2) {
    std::snprintf(section, sizeof section, "\n[Software\\\\Many\\\\K%05d] 1700000000\n\"n\"=dword:%08x\n", i, i);
    text += section;
  }
  for (int i = 1; i < 6000; i += 2) {
    std::snprintf(section, sizeof section, "\n[Software\\\\Many\\\\K%05d\\\\Sub] 1700000000\n\"n\"=dword:%08x\n", i, i);
    text += section;
  }
  return text + "\n[Software\\\\Many\\\\K01000] 1700000000\n\"again\"=\"yes\"\n\n[Software\\\\Apps] 1700000000\n";
}

TEST(LoadedFile, ReadInAnyOrderItIsWrittenAndReadBackInTheTreesOrder) {
  EXPECT_EQ(korvane::fuzz::CheckUserReg(ManyKeys()), "");
  Hive hive;
  ParseUserReg(ManyKeys(), hive);
  const std::string written = SerializeUserReg(hive);
  std::size_t at = 0;
  // Each name is searched from where the previous one was found, so the list asserts their order
  // in the output: Apps before Many before Other, K00000 before K00001's Sub, and K01000's later
  // value written with that key, ahead of K05999's Sub.
  for (const char* key : {"[Software\\\\Apps]", "[Software\\\\Many\\\\K00000]", "[Software\\\\Many\\\\K00001\\\\Sub]",
                          "[Software\\\\Many\\\\K01000]", "\"again\"", "[Software\\\\Many\\\\K05999\\\\Sub]",
                          "[Software\\\\Other]"}) {
    const std::size_t next = written.find(key, at);
    EXPECT_NE(next, std::string::npos) << key << " not after the one before";
    at = next;
  }
}

// A run reaches a few keys of a large file: those are made alone, the others
// stay sections of the file and are written back as read, in their places.
TEST(LoadedFile, KeysReachedAloneGiveTheFileOfKeysAllMade) {
  Hive lazy;
  Hive eager;
  ParseUserReg(ManyKeys(), lazy);
  ParseUserReg(ManyKeys(), eager);
  // The empty visitor still walks every key through Subkeys, so eager has its whole tree made
  // while lazy makes only what the calls below reach.
  ForEachKey(*eager.root, [](Key&) {});
  for (Hive* hive : {&lazy, &eager}) {
    const Mount mount(*hive);
    HKEY key = nullptr;
    // The same edits on both hives: a new key K01000x, a changed value in K04001, and a read of
    // the K01000 value that came from its second section.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Many\\K01000x", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Many\\K04001", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    const BYTE seven[] = {7, 0, 0, 0};
    ASSERT_EQ(RegSetValueExA(key, "n", 0, REG_DWORD, seven, sizeof seven), ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Many\\K01000", 0, KEY_READ, &key), ERROR_SUCCESS);
    char again[8] = {};
    DWORD size = sizeof again;
    EXPECT_EQ(RegQueryValueExA(key, "again", nullptr, nullptr, reinterpret_cast<BYTE*>(again), &size), ERROR_SUCCESS);
    EXPECT_STREQ(again, "yes");
    RegCloseKey(key);
    // The three keys the edits touched get one fixed time, so the two hives' outputs can match
    // whenever they ran.
    for (const char* touched : {"Software\\Many", "Software\\Many\\K01000x", "Software\\Many\\K04001"})
      Lookup(hive->root, touched)->modified = kWineTime;
  }
  const Key& many = *FindSubkey(*FindSubkey(*lazy.root, "Software"), "Many");
  // lazy keeps Many's subkeys pending, having made at most four of its 6001 subkeys, and must
  // still write the same text as eager.
  EXPECT_TRUE(many.subkeys_pending);
  EXPECT_LE(many.subkeys.size(), 4u);
  EXPECT_EQ(SerializeUserReg(lazy), SerializeUserReg(eager));
  EXPECT_NE(SerializeUserReg(lazy).find("[Software\\\\Many\\\\K04001] 1797339432\n#time=1dd8c93cd6b6562\n\"n\"=dword:00000007\n"),
            std::string::npos);
}

// Values asked for one at a time come from the sections as the whole key
// would have them: in order, a name given twice as set again.
TEST(LoadedFile, OneValueReadFromTheSectionsIsTheValueOfTheWholeKey) {
  const std::string text = std::string(kHeader) +
                           "\n[K] 1700000000\n\"b\"=dword:00000001\n\"a\"=\"first\"\n"
                           "\n[K] 1700000000\n\"A\"=hex:01,02,\\\n  03\n@=\"default\"\n";
  Hive whole;
  ParseUserReg(text, whole);
  Hive one_by_one;
  ParseUserReg(text, one_by_one);
  const Key& key = *Lookup(one_by_one.root, "K");
  // "a" and "A" name one value, set to the hex data by the second section; "missing" must give
  // nothing either way.
  for (const char* name : {"a", "A", "b", "", "missing"}) {
    const Value* expected = FindValue(*Lookup(whole.root, "K"), name);
    const std::optional<Value> value = ReadValue(key, name);
    ASSERT_EQ(value.has_value(), expected != nullptr) << name;
    if (!value) continue;
    EXPECT_EQ(value->name, expected->name) << name;
    EXPECT_EQ(value->type, expected->type) << name;
    EXPECT_EQ(value->data, expected->data) << name;
  }
  // Reading values one at a time leaves the key's values unmade.
  EXPECT_TRUE(key.values_pending);
  // Out of order, the names given twice can only be told by reading them all.
  const ValueSummary summary = SummarizeValues(key);
  // Three distinct values remain: b, a (set again as A) and the default; the longest name is one
  // character and the longest data is the default text.
  EXPECT_EQ(summary.count, 3u);
  EXPECT_EQ(summary.longest_name, 1u);
  EXPECT_EQ(summary.longest_data, 16u);  // "default" as UTF-16 with its NUL

  // In Wine's order, they are summed up from the sections.
  Hive ordered;
  ParseUserReg(std::string(kHeader) + "\n[S] 1700000000\n@=\"x\"\n\"a\"=hex:01,02,03,04,05\n\"long name\"=dword:00000001\n",
               ordered);
  const Key& sorted = *Lookup(ordered.root, "S");
  const ValueSummary counted = SummarizeValues(sorted);
  EXPECT_TRUE(sorted.values_pending);
  // The longest name is "long name" at 9 characters; the longest data is the 5 hex bytes, more
  // than the 4 bytes of "x" with its NUL and the 4 of the dword.
  EXPECT_EQ(counted.count, 3u);
  EXPECT_EQ(counted.longest_name, 9u);
  EXPECT_EQ(counted.longest_data, 5u);
}

TEST(UserRegErrors, MalformedInputIsRefusedAtItsLine) {
  struct Case {
    std::string text;
    int line;
    std::string what;  // part of the message
  };
  const std::string h = kHeader;
  const std::string k = h + "\n[K] 1700000000\n";  // a value on line 4
  const Case cases[] = {
      {"", 1, "WINE REGISTRY"},
      {"WINE REGISTRY Version 1\n[K]\n", 1, "WINE REGISTRY"},
      {h + "#arch=win16\n", 2, "#arch"},
      {h + "\"v\"=\"a\"\n", 2, "before the first section"},
      {h + "junk\n", 2, "unrecognized"},
      {h + "\n\n[K 1700000000\n", 4, "]"},
      {h + "[K] 17000x\n", 2, "section line"},
      {h + "[K] 99999999999\n", 2, "section line"},
      {h + "[A\\\\\\\\B]\n", 2, "empty key name"},
      {h + "[A\\xd800]\n", 2, "surrogate"},
      {h + "[\\q]\n", 2, "bad escape"},
      {h + "[Ab\\\\c]\n[aB]\n", 3, "spelled two ways"},
      {h + "[A]\n[Ab]\n\n[a]\n", 5, "spelled two ways"},
      {k + "#time=12g4\n", 4, "#time"},
      {k + "#class=C\n", 4, "#class"},
      {k + "#class=\"C\n", 4, "#class"},
      {k + "\"v\"=\"a\\x\"\n", 4, "\\x"},
      {k + "\"v\"=\"a\\u0041\"\n", 4, "bad escape"},
      {k + "\"v\"=\"abc\n", 4, "unterminated"},
      {k + "\"v\"=\"abc\\\n", 4, "unterminated"},
      {k + "\"v=\"abc\"\n", 4, "="},
      {k + "\"v\" \"a\"\n", 4, "="},
      {k + "\"v\"=\"a\" b\n", 4, "after"},
      {k + "\"v\"=\"\xff\"\n", 4, "UTF-8"},
      {k + "\"v\"=str(1):\"a\"\n", 4, "unknown value syntax"},
      {k + "\"v\"=text\n", 4, "unknown value syntax"},
      {k + "\"v\"=dword:\n", 4, "dword"},
      {k + "\"v\"=dword:123456789\n", 4, "dword"},
      {k + "\"v\"=dword:0000000g\n", 4, "dword"},
      {k + "\"v\"=hex(zz):01\n", 4, "hex(type)"},
      {k + "\"v\"=hex:0\n", 4, "hex byte"},
      {k + "\"v\"=hex:012\n", 4, "hex byte"},
      {k + "\"v\"=hex:01,,02\n", 4, "hex byte"},
      {k + "\"v\"=hex:01 02\n", 4, "hex data"},
      {k + "\"v\"=hex:01,\\ 02\n", 4, "continuation"},
      {k + "\"v\"=hex:01,\\\n", 4, "end of the file"},
      {k + "\"v\"=hex:01,\\\n  02,\\\n  0x\n", 6, "hex byte"},
      {k + "\"v\"=dword:00000001\n" + std::string("\"w\"=\"a\0b\"\n", 10), 5, "NUL"},
  };
  // A text that parses counts as a failure; a FormatError must give the expected line and contain
  // the expected part of the message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Hive hive;
    try {
      ParseUserReg(c.text, hive);
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& error) {
      EXPECT_EQ(error.line, c.line);
      EXPECT_NE(error.what.find(c.what), std::string::npos) << error.what;
    }
  }
}

// A path of `levels` keys named k.
std::string NestedSection(int levels) {
  std::string path = "k";
  for (int i = 1; i < levels; ++i) path += "\\\\k";
  return std::string(kHeader) + "[" + path + "]\n";
}

TEST(UserRegErrors, KeysDeeperThan512LevelsAreRefused) {
  Hive deepest;
  ParseUserReg(NestedSection(512), deepest);
  int depth = 0;
  // Counts the steps from the root down the single chain of keys, so a 512-level path gives 512.
  for (const Key* key = deepest.root.get(); HasSubkeys(*key); key = Subkeys(*key).front().get()) ++depth;
  EXPECT_EQ(depth, 512);

  for (int levels : {513, 300000}) {  // the second one used to overflow the stack
    SCOPED_TRACE(levels);
    Hive hive;
    try {
      ParseUserReg(NestedSection(levels), hive);
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& error) {
      EXPECT_EQ(error.line, 2);
      EXPECT_NE(error.what.find("deeper than 512"), std::string::npos) << error.what;
    }
  }
}

}  // namespace
}  // namespace hive
