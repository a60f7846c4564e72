/*
 * Tests that ParseUserReg refuses malformed user.reg text by throwing a FormatError that carries
 * the line number and a message containing an expected fragment. It also tests that the parser
 * accepts key paths 512 levels deep and refuses deeper ones at the section line.
 */
#include "registry/posix/user_reg_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "registry/posix/tree.h"
#include "registry/posix/user_reg_fixture.h"

namespace hive {
namespace {

using fixture::kHeader;

TEST(UserRegReader, MalformedInputIsRefusedAtItsLine) {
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
  // Only FormatError is caught; any other exception escapes and fails the test, while a parse that
  // returns is reported as accepted.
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
  // In C++ source "\\\\" is two backslashes, which is user.reg's escaped separator, so levels 3
  // gives the section [k\\k\\k].
  std::string path = "k";
  for (int i = 1; i < levels; ++i) path += "\\\\k";
  return std::string(kHeader) + "[" + path + "]\n";
}

TEST(UserRegReader, KeysDeeperThan512LevelsAreRefused) {
  Hive deepest;
  ParseUserReg(NestedSection(512), deepest);
  int depth = 0;
  // Follows the first subkey from the root, counting each step; the root is not counted, so a
  // 512-level path gives depth 512.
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
