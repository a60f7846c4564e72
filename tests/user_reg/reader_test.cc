#include "user_reg/reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hive/tree.h"
#include "hive/value_types.h"
#include "user_reg/fixture.h"
#include "user_reg/writer.h"

namespace user_reg {

using hive::FindSubkey;
using hive::FindValue;
using hive::HasSubkeys;
using hive::Hive;
using hive::Key;
using hive::Now;
using hive::Subkeys;
using hive::Value;
using hive::Values;

namespace {

using fixture::kHeader;

// Where Wine 8 loads nothing, or stops loading.
TEST(UserRegReader, FileWineWouldNotLoadIsRefusedAtItsLine) {
  struct Case {
    std::string text;
    int line;
    std::string what;  // part of the message
  };
  const std::string h = kHeader;
  const Case cases[] = {
      {"", 1, "WINE REGISTRY"},
      {"WINE REGISTRY Version 1\n[K]\n", 1, "WINE REGISTRY"},
      {h + "#arch=win16\n", 2, "#arch"},
      {h + "#arch=win64 \n", 2, "#arch"},
      {h + "[K]\n\"v\"=dword:00000001\n" + std::string("\"w\"=\"a\0b\"\n", 10), 4, "NUL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Hive tree;
    try {
      ParseUserReg(c.text, tree);
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& error) {
      EXPECT_EQ(error.line, c.line);
      EXPECT_NE(error.what.find(c.what), std::string::npos) << error.what;
    }
  }
}

// The key [K] with one line of each form as Wine 8 reads it. The file is
// written back unchanged, byte for byte.
TEST(UserRegReader, EachLineFormReadsAsWineReadsIt) {
  struct Case {
    const char* label;
    std::string section;  // the lines after the header line [K]
    std::vector<std::uint8_t> data;  // of the value "v"
    std::uint32_t type;
  };
  const auto text = [](const std::u16string& units) { return fixture::Text(units); };
  const Case cases[] = {
      {"plain text", "\"v\"=\"a\"\n", text(u"a"), REG_SZ},
      {"unknown escape", "\"v\"=\"a\\qb\"\n", text(u"aqb"), REG_SZ},
      {"unknown escape \\u", "\"v\"=\"a\\u0041\"\n", text(u"au0041"), REG_SZ},
      {"\\x without digits", "\"v\"=\"a\\x\"\n", text(u"ax"), REG_SZ},
      {"\\x with five digits", "\"v\"=\"\\x00e41\"\n", text(u"\u00e41"), REG_SZ},
      {"escaped quote and bracket", "\"v\"=\"\\\"\\]\"\n", text(u"\"]"), REG_SZ},
      {"octal escape", "\"v\"=\"\\1011\\0101\"\n", text(u"A1\b1"), REG_SZ},
      {"a byte that starts no UTF-8", "\"v\"=\"a\xff\xc3z\"\n", text(u"az"), REG_SZ},
      {"text after the closing quote", "\"v\"=\"a\" b\n", text(u"a"), REG_SZ},
      {"str:", "\"v\"=str:\"a\"\n", text(u"a"), REG_SZ},
      {"str(2):", "\"v\"=str(2):\"%a%\"\n", text(u"%a%"), REG_EXPAND_SZ},
      {"str(7):", "\"v\"=str(7):\"a\"\n", text(u"a"), REG_MULTI_SZ},
      {"spaces around =", "\"v\" = \"a\"\n", text(u"a"), REG_SZ},
      {"dword", "\"v\"=dword:0000002a\n", fixture::Bytes({0x2a, 0, 0, 0}), REG_DWORD},
      {"dword without digits", "\"v\"=dword:\n", fixture::Bytes({0, 0, 0, 0}), REG_DWORD},
      {"dword of nine digits", "\"v\"=dword:123456789\n", fixture::Bytes({0x89, 0x67, 0x45, 0x23}), REG_DWORD},
      {"dword with a stray digit", "\"v\"=dword:0000000g\n", fixture::Bytes({0, 0, 0, 0}), REG_DWORD},
      {"hex", "\"v\"=hex:01,ff\n", fixture::Bytes({1, 0xff}), REG_BINARY},
      {"hex, one digit", "\"v\"=hex:0\n", fixture::Bytes({0}), REG_BINARY},
      {"hex, three digits", "\"v\"=hex:012\n", fixture::Bytes({0x12}), REG_BINARY},
      {"hex without commas", "\"v\"=hex:01 02\n", fixture::Bytes({1, 2}), REG_BINARY},
      {"hex continued", "\"v\"=hex:01,\\\n  02\n", fixture::Bytes({1, 2}), REG_BINARY},
      {"text after the continuation", "\"v\"=hex:01,\\ 02\n  03\n", fixture::Bytes({1, 3}), REG_BINARY},
      {"hex(2):", "\"v\"=hex(2):61,00,00,00\n", text(u"a"), REG_EXPAND_SZ},
      {"hex():", "\"v\"=hex():01\n", fixture::Bytes({1}), REG_NONE},
      {"hex(0x100):", "\"v\"=hex(0x100):\n", {}, 0x100},
      {"options and a comment", "#time=12g4\n#class=C\n#class=\"C\n#unknown\n; note\n\"v\"=\"a\"\n", text(u"a"),
       REG_SZ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string file = std::string(kHeader) + "[K] 1700000000\n" + c.section;
    Hive tree;
    ParseUserReg(file, tree);
    const Value* value = FindValue(*Subkeys(*tree.root).front(), "v");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->data, c.data);
    EXPECT_EQ(value->type, c.type);
    EXPECT_EQ(SerializeUserReg(tree), file);
  }
}

// Header lines: Wine reads the time with scanf's " %u" and ignores the rest
// of the line; the path may hold escapes Wine does not know.
TEST(UserRegReader, EachHeaderFormReadsAsWineReadsIt) {
  constexpr std::uint64_t kTicks = 10000000;
  constexpr std::uint64_t kEpoch = 116444736000000000;
  const struct {
    const char* header;
    const char* name;
    std::uint64_t time;  // 0: the load time
  } cases[] = {
      {"[K] 1557927860 2186480", "K", 1557927860 * kTicks + kEpoch},  // Wine Staging
      {"[K] 1557927860", "K", 1557927860 * kTicks + kEpoch},
      {"  [K]1557927860 x", "K", 1557927860 * kTicks + kEpoch},
      {"[K] 17000x", "K", 17000 * kTicks + kEpoch},
      {"[K] 99999999999", "K", (99999999999 & 0xFFFFFFFF) * kTicks + kEpoch},
      {"[K] +5", "K", 5 * kTicks + kEpoch},
      {"[K] -1", "K", 0xFFFFFFFFull * kTicks + kEpoch},
      {"[K]", "K", 0},
      {"[K] x", "K", 0},
      {"[\\q] 1", "q", 1 * kTicks + kEpoch},
      {"[K\\x]] 1", "Kx", 0},  // the first ] ends the path
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const std::string file = std::string(kHeader) + c.header + "\n\"v\"=\"a\"\n";
    const std::uint64_t before = Now();
    Hive tree;
    ParseUserReg(file, tree);
    const Key& key = *Subkeys(*tree.root).front();
    EXPECT_EQ(key.name, c.name);
    if (c.time != 0) EXPECT_EQ(key.modified, c.time);
    else EXPECT_GE(key.modified, before);
    EXPECT_EQ(SerializeUserReg(tree), file);
  }
}

// A line Wine warns about and skips is no reason to refuse a file: its
// section is kept byte for byte. Only once the run reads the key's values,
// or changes the key, is it refused at that line.
TEST(UserRegReader, LineWineSkipsIsKeptAndRefusedOnceItsKeyIsRead) {
  struct Case {
    std::string lines;  // after the header line [K], line 3
    int line;
    std::string what;  // part of the message
  };
  const Case cases[] = {
      {"junk\n", 3, "unrecognized"},
      {"\"v\"=\"a\"\n[K 1700000000\n\"w\"=\"b\"\n", 4, "]"},
      {"\"v\"=\"abc\n", 3, "unterminated"},
      {"\"v\"=\"abc\\\n", 3, "unterminated"},
      {"\"v=\"abc\"\n", 3, "="},
      {"\"v\" \"a\"\n", 3, "="},
      {"\"v\"=\"\\xd800\"\n\"\\xdc00\"=\"a\"\n", 4, "surrogate"},
      {"\"v\"=str(1):\"a\"\n", 3, "unknown value syntax"},
      {"\"v\"=text\n", 3, "unknown value syntax"},
      {"\"v\"=hex(zz):01\n", 3, "hex(type)"},
      {"\"v\"=hex: 01\n", 3, "hex data"},
      {"\"v\"=hex:100\n", 3, "hex byte"},
      {"\"v\"=hex:01,,02\n", 3, "hex data"},
      {"\"v\"=hex:01,\\\n  02,\\\n  0x\n", 5, "hex data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::string file = std::string(kHeader) + "[K] 1700000000\n" + c.lines + "\n[L] 1700000000\n";
    Hive tree;
    ParseUserReg(file, tree);
    EXPECT_EQ(SerializeUserReg(tree), file);
    const Key& key = *Subkeys(*tree.root).front();
    try {
      Values(key);
      ADD_FAILURE() << "read";
    } catch (const FormatError& error) {
      EXPECT_EQ(error.line, c.line);
      EXPECT_NE(error.what.find(c.what), std::string::npos) << error.what;
    }
    EXPECT_TRUE(Values(*Subkeys(*tree.root).back()).empty());  // the next key is read as ever
  }
  // Data continued past the file's last line.
  Hive cut;
  ParseUserReg(std::string(kHeader) + "[K]\n\"v\"=hex:01,\\\n", cut);
  try {
    Values(*Subkeys(*cut.root).front());
    ADD_FAILURE() << "read";
  } catch (const FormatError& error) {
    EXPECT_EQ(error.line, 3);
    EXPECT_NE(error.what.find("end of the file"), std::string::npos) << error.what;
  }
  // Before the first section Wine skips all but #arch; the file keeps it.
  const std::string preamble = std::string(kHeader) + "junk\n\"v\"=\"a\"\n#other\n[K\n\n[L]\n";
  Hive tree;
  ParseUserReg(preamble, tree);
  EXPECT_EQ(SerializeUserReg(tree), preamble);
}

// Key names: empty names and lone surrogates the tree cannot hold are
// refused once a run reaches the key, not before.
TEST(UserRegReader, KeyNameTheTreeCannotHoldIsRefusedWhenReached) {
  const struct {
    const char* path;
    int line;
    const char* what;
  } cases[] = {
      {"A\\\\\\\\B", 3, "empty key name"},
      {"A\\\\\\xd800", 3, "surrogate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string file = std::string(kHeader) + "[A]\n[" + c.path + "]\n";
    Hive tree;
    ParseUserReg(file, tree);
    EXPECT_EQ(SerializeUserReg(tree), file);
    try {
      Subkeys(*Subkeys(*tree.root).front());
      ADD_FAILURE() << "made";
    } catch (const FormatError& error) {
      EXPECT_EQ(error.line, c.line);
      EXPECT_NE(error.what.find(c.what), std::string::npos) << error.what;
    }
  }
}

// A key refused far into a large file names the line of the first of its
// subtree's sections in the file, whether a lookup reaches it alone (the
// parent has too many subkeys to make at once) or a listing makes them all.
TEST(UserRegReader, KeyRefusedFarIntoALargeFileNamesItsFirstSectionsLine) {
  std::string file = std::string(kHeader) + "[A]\n";
  int line = 3;
  const auto add = [&](const std::string& lines, int count) {
    file += lines;
    const int at = line;
    line += count;
    return at;
  };
  // Siblings in reverse order, so that the file's order is not the tree's.
  for (int i = 9999; i >= 5000; --i) add("[A\\\\k" + std::to_string(i) + "]\n\"v\"=\"x\"\n", 2);
  const int subkey = add("\n[A\\\\\\\\B\\\\C]\n", 2) + 1;  // the first in the file; last in the tree
  add("[A\\\\\\\\B]\n", 1);
  for (int i = 4999; i >= 0; --i) add("[A\\\\k" + std::to_string(i) + "]\n\"v\"=\"x\"\n", 2);
  add("[A\\\\\\\\B]\n", 1);
  const struct {
    const char* label;
    std::function<void(const Key&)> reach;
  } cases[] = {
      {"looked up", [](const Key& a) { FindSubkey(a, ""); }},
      {"listed", [](const Key& a) { Subkeys(a); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Hive tree;
    ParseUserReg(file, tree);
    const std::shared_ptr<Key> a = FindSubkey(*tree.root, "A");
    try {
      c.reach(*a);
      ADD_FAILURE() << "made";
    } catch (const FormatError& error) {
      EXPECT_EQ(error.line, subkey);
      EXPECT_NE(error.what.find("empty key name"), std::string::npos) << error.what;
    }
  }
}

// A path of `levels` keys named k.
std::string NestedSection(int levels) {
  std::string path = "k";
  for (int i = 1; i < levels; ++i) path += "\\\\k";
  return std::string(kHeader) + "[" + path + "]\n";
}

// Wine loads keys of any depth; the tree holds 512 levels. A deeper key is
// kept as it stands, and refused only when a run reaches below level 512.
TEST(UserRegReader, KeysDeeperThan512LevelsAreKeptAndRefusedWhenReached) {
  Hive deepest;
  ParseUserReg(NestedSection(512), deepest);
  int depth = 0;
  for (const Key* key = deepest.root.get(); HasSubkeys(*key); key = Subkeys(*key).front().get()) ++depth;
  EXPECT_EQ(depth, 512);

  for (int levels : {600, 300000}) {  // the second one used to overflow the stack
    SCOPED_TRACE(levels);
    const std::string file = NestedSection(levels) + "\n[other]\n";
    Hive tree;
    ParseUserReg(file, tree);
    EXPECT_EQ(SerializeUserReg(tree), file);
    const Key* key = tree.root.get();
    try {
      for (int level = 0; level < 513; ++level) key = Subkeys(*key).front().get();
      ADD_FAILURE() << "reached";
    } catch (const FormatError& error) {
      EXPECT_EQ(error.line, 2);
      EXPECT_NE(error.what.find("deeper than 512"), std::string::npos) << error.what;
    }
  }
}

}  // namespace
}  // namespace user_reg
