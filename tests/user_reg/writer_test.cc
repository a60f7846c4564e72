/*
 * Tests that SerializeUserReg gives back a parsed user.reg byte for byte, and that sections
 * rewritten anew match Wine's text. It also checks that changes made through the registry
 * functions on a mounted hive rewrite only the sections of the changed keys, while every other
 * line stays as read. Values that were never made are written as they would be once made, and an
 * empty hive yields the header alone.
 */
#include "user_reg/writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fuzz/user_reg_property.h"
#include "hive/key_path.h"
#include "hive/mount.h"
#include "hive/winreg.h"
#include "user_reg/fixture.h"
#include "user_reg/origin.h"
#include "user_reg/reader.h"

namespace user_reg {

using hive::Hive;
using hive::Key;
using hive::Mount;
using hive::SetValue;
using hive::Value;

namespace {

using fixture::Bytes;
using fixture::kHeader;
using fixture::kWineTime;

using UserRegWriterOnWineFile = fixture::WineFile;

// Replaces only the first occurrence of `from`. When `from` is absent, the test fails with that
// text named and the text comes back unchanged, so a mistyped expectation cannot pass quietly.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST_F(UserRegWriterOnWineFile, ComesBackByteForByte) {
  EXPECT_EQ(SerializeUserReg(tree), text);
  // Reading and writing alone must not mark the hive as changed.
  EXPECT_FALSE(tree.changed);
}

TEST_F(UserRegWriterOnWineFile, EverySectionWrittenAnewIsWhatWineWrote) {
  korvane::fuzz::WriteAllAnew(tree);
  EXPECT_EQ(SerializeUserReg(tree), text);
}

// The bytes are put in little-endian order by hand: 42 becomes {0x2a, 0, 0, 0}, which the file
// shows as dword:0000002a.
void SetDword(HKEY key, const char* name, DWORD value) {
  const BYTE bytes[] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                        static_cast<BYTE>(value >> 24)};
  ASSERT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, bytes, sizeof bytes), ERROR_SUCCESS);
}

// The fixture, changed through the registry functions: each case makes its
// change on the fixture as read, dates the key it changed with Wine's time,
// and names the only text of the file that changes.
using UserRegWriterAfterStandInChanges = fixture::WineFile;

TEST_F(UserRegWriterAfterStandInChanges, ChangedKeysAreWrittenAsWineWouldAndTheRestAsRead) {
  const std::string bracket = "Software\\Fixture\\K\xc3\xa4se\\[Bracket]";
  // A new key's section lands just before this one, so the expected text is the new section
  // followed by this line.
  const std::string order = "\n[Software\\\\Fixture\\\\Order]";
  const struct {
    const char* what;
    std::function<void()> change;
    std::string dated;
    std::string before;
    std::string after;
  } cases[] = {
      {"new key",
       [] {
         HKEY key = nullptr;
         ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Fixture\\New", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_ALL_ACCESS, nullptr, &key, nullptr),
                   ERROR_SUCCESS);
         const char hello[] = "hello \"\xc3\xa9\"";
         ASSERT_EQ(RegSetValueExA(key, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(hello), sizeof hello),
                   ERROR_SUCCESS);
         SetDword(key, "Number", 42);
         RegCloseKey(key);
       },
       "Software\\Fixture\\New", order,
       "\n[Software\\\\Fixture\\\\New] 1797339432\n#time=1dd8c93cd6b6562\n"
       "\"Number\"=dword:0000002a\n"
       "\"Text\"=\"hello \\\"\\xe9\\\"\"\n" +
           order},
      {"deleted key goes and its emptied parent gets a section",
       [&bracket] { ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, (bracket + "\\Deep").c_str()), ERROR_SUCCESS); },
       bracket,
       "\n[Software\\\\Fixture\\\\K\\xe4se\\\\\\[Bracket\\]\\\\Deep] 1797339432\n#time=1dd8c93cd6c8b7c\n"
       "\"d\"=dword:00000002\n",
       "\n[Software\\\\Fixture\\\\K\\xe4se\\\\\\[Bracket\\]] 1797339432\n#time=1dd8c93cd6b6562\n"},
      {"changed key keeps its class and values",
       [] {
         HKEY key = nullptr;
         ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Fixture\\ClassyWithValue", 0, KEY_ALL_ACCESS, &key),
                   ERROR_SUCCESS);
         SetDword(key, "w", 5);
         RegCloseKey(key);
       },
       "Software\\Fixture\\ClassyWithValue",
       "\n[Software\\\\Fixture\\\\ClassyWithValue] 1797339432\n#time=1dd8c93cd6c6e8a\n#class=\"C\"\n"
       "\"v\"=dword:00000001\n",
       "\n[Software\\\\Fixture\\\\ClassyWithValue] 1797339432\n#time=1dd8c93cd6b6562\n#class=\"C\"\n"
       "\"v\"=dword:00000001\n\"w\"=dword:00000005\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh parse, so no change carries over into the next case.
    tree = Hive();
    ParseUserReg(text, tree);
    {
      // The mount is scoped so the registry functions reach this tree only while the change runs,
      // and it ends before the key is dated.
      const Mount mount(tree);
      c.change();
    }
    // Setting the Wine time by hand makes the #time line of the rewritten section fixed, so the
    // test can compare it.
    At(c.dated).modified = kWineTime;
    EXPECT_EQ(SerializeUserReg(tree), Replace(text, c.before, c.after));
  }
}

TEST(UserRegWriter, RewrittenSectionKeepsValueLinesAsRead) {
  const std::string text = std::string(kHeader) + "\n[K] 1700000000\n\"x\" = str:\"y\"\n";
  Hive tree;
  ParseUserReg(text, tree);
  Key& key = *Lookup(tree.root, "K");
  // The header's seconds become 100 ns ticks since 1601: 1700000000 × 10^7 + 116444736000000000 =
  // 133444736000000000, which is 1da1747c66d0000 in hex, the #time expected below.
  EXPECT_EQ(key.modified, 1700000000ull * 10000000 + 116444736000000000ull);  // from the header alone
  Value added;
  added.name = "z";
  added.type = REG_BINARY;
  added.data = Bytes({0xab});
  SetValue(key, added);
  // Marks the section for rewriting: the line that was read keeps its own spacing, and only the
  // added value is written in Wine's form.
  key.origin->Changed();
  EXPECT_EQ(SerializeUserReg(tree),
            std::string(kHeader) + "\n[K] 1700000000\n#time=1da1747c66d0000\n\"x\" = str:\"y\"\n\"z\"=hex:ab\n");
}

// A key written anew whose values were never made, as a tools key is when
// a slot is added, has their lines put in order without making them: as
// the values made would be written, in Wine's order, a name given twice
// with its later lines.
TEST(UserRegWriter, ValuesNeverMadeAreWrittenAsTheValuesMadeWouldBe) {
  // K is given twice, so its later "a" line must win. The expected order puts the default value
  // first, then the names sorted.
  const std::string text = std::string(kHeader) +
                           "\n[K] 1700000000\n\"b\"=dword:00000001\n@=\"default\"\n\"a\"=\"first\"\n"
                           "\n[L] 1700000000\n\n[K] 1700000000\n\"a\"=\"again\"\n\"c\"=hex:01,02\n"
                           "\n[K\\\\Sub] 1700000000\n";
  std::string written[2];
  for (const bool made : {false, true}) {
    Hive tree;
    ParseUserReg(text, tree);
    const Key& key = *Lookup(tree.root, "K");
    // Only the second pass makes K's values. In the first pass they stay pending even after a
    // subkey is added.
    if (made) hive::Values(key);
    const Mount mount(tree);
    HKEY added = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "K\\New", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &added, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(added);
    EXPECT_EQ(key.values_pending, !made);
    // Both rewritten keys get the same date, so the two passes can be compared byte for byte.
    for (const char* dated : {"K", "K\\New"}) Lookup(tree.root, dated)->modified = kWineTime;
    // The bool picks the slot: index 0 for the pass without made values, index 1 for the pass with
    // them.
    written[made] = SerializeUserReg(tree);
  }
  EXPECT_NE(written[0].find("@=\"default\"\n\"a\"=\"again\"\n\"b\"=dword:00000001\n\"c\"=hex:01,02\n\n[K\\\\New]"),
            std::string::npos)
      << written[0];
  EXPECT_EQ(written[0], written[1]);
}

TEST(UserRegWriter, EmptyHiveIsAHeaderAlone) {
  Hive tree;
  // With no keys, only the header is written.
  EXPECT_EQ(SerializeUserReg(tree), kHeader);
}

}  // namespace
}  // namespace user_reg
