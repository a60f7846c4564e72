#include "user_reg/origin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hive/key_path.h"
#include "hive/mount.h"
#include "hive/winreg.h"
#include "registry/key_tree.h"
#include "user_reg/fixture.h"
#include "user_reg/reader.h"
#include "user_reg/writer.h"

namespace user_reg {

using hive::FindSubkey;
using hive::FindValue;
using hive::Hive;
using hive::Key;
using hive::Mount;
using hive::ReadValue;
using hive::Subkeys;
using hive::Value;
using hive::Values;

namespace {

using fixture::kHeader;
using fixture::kWineTime;
using fixture::ManyKeys;
using fixture::Text;

using UserRegOriginOnWineFile = fixture::WineFile;

// The key's own sections as read, one after the other.
std::string SectionText(const SectionOrigin& origin) {
  std::string text;
  for (std::size_t i = origin.FirstSection(); i < origin.OwnEnd(); ++i)
    text += TextOf(origin.File(), origin.File().sections[i]);
  return text;
}

void ForEachKey(Key& key, const std::function<void(Key&)>& visit) {
  visit(key);
  for (auto& sub : Subkeys(key)) ForEachKey(*sub, visit);
}

// ManyKeys() read twice: as a run leaves it, and with every key made.
struct LazyAndEager {
  LazyAndEager() {
    ParseUserReg(ManyKeys(), lazy);
    ParseUserReg(ManyKeys(), eager);
    ForEachKey(*eager.root, [](Key&) {});
  }
  Hive lazy;
  Hive eager;
};

void CreateKey(const char* path) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(UserRegOriginOnWineFile, KeysKeepTheirSectionsOptionsAndTimes) {
  EXPECT_EQ(SectionOriginOf(*tree.root)->File().preamble,
            "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
            "#arch=win64\n");

  const std::string cheese = "Software\\Fixture\\K\xc3\xa4se";
  const Key& deep = At(cheese + "\\[Bracket]\\Deep");
  EXPECT_TRUE(SectionOriginOf(deep)->Kept());
  EXPECT_EQ(SectionText(*SectionOriginOf(deep)),
            "\n[Software\\\\Fixture\\\\K\\xe4se\\\\\\[Bracket\\]\\\\Deep] 1797339432\n#time=1dd8c93cd6c8b7c\n"
            "\"d\"=dword:00000002\n");
  EXPECT_EQ(deep.modified, 0x1dd8c93cd6c8b7cu);
  for (const std::string& implied : {std::string("Software"), cheese, cheese + "\\[Bracket]"}) {
    SCOPED_TRACE(implied);
    EXPECT_FALSE(SectionOriginOf(At(implied))->HadSection());
    EXPECT_TRUE(SectionText(*SectionOriginOf(At(implied))).empty());
  }
  EXPECT_EQ(At(cheese + "\\[Bracket]").modified, deep.modified);  // as Wine dates a key without a section

  EXPECT_EQ(SectionOriginOf(At("Software\\Fixture\\Classy"))->Options(), std::vector<std::string>{"#class=\"My \\\"Class\\\" \\xe9\""});
  EXPECT_EQ(SectionOriginOf(At("Software\\Fixture\\Link"))->Options(), std::vector<std::string>{"#link"});
  EXPECT_TRUE(SectionOriginOf(At("Software\\Fixture\\Types"))->Options().empty());
  EXPECT_EQ(At("Software\\Fixture\\Types").modified, kWineTime);
  EXPECT_TRUE(Values(At("Software\\Fixture\\Empty")).empty());
  EXPECT_TRUE(SectionOriginOf(At("Software\\Fixture\\Empty"))->HadSection());
  EXPECT_TRUE(SectionOriginOf(At("Control Panel\\International\\\xf0\x9f\x8c\x8e\xf0\x9f\x8c\x8f\xf0\x9f\x8c\x8d"))->HadSection());
}

// Wine never writes a key twice, but reads such a file as one key.
TEST(UserRegOrigin, KeyGivenInTwoSectionsHasTheValuesOfBoth) {
  const std::string text = std::string(kHeader) +
                           "\n[K] 1700000000\n\"a\"=dword:00000001\n\"b\"=\"first\"\n"
                           "\n[L] 1700000000\n\"l\"=dword:00000003\n"
                           "\n[K] 1700000000\n\"B\"=\"second\"\n\"c\"=hex:02\n";
  Hive tree;
  ParseUserReg(text, tree);
  Key& key = *Lookup(tree.root, "K");
  std::vector<std::string> names;
  for (const Value& value : Values(key)) names.push_back(value.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(FindValue(key, "b")->data, Text(u"second"));
  // Unchanged, both sections stand where the key first did.
  EXPECT_EQ(SerializeUserReg(tree),
            std::string(kHeader) +
                "\n[K] 1700000000\n\"a\"=dword:00000001\n\"b\"=\"first\"\n"
                "\n[K] 1700000000\n\"B\"=\"second\"\n\"c\"=hex:02\n"
                "\n[L] 1700000000\n\"l\"=dword:00000003\n");
}

TEST(UserRegOrigin, OptionLinesKeepNoCarriageReturn) {
  for (const std::string& last : {std::string("#link\r"), std::string("#link\r\r\n")}) {
    SCOPED_TRACE(last);
    const std::string text = std::string(kHeader) + "\n[K] 1700000000\n#class=\"C\"\r\r\n" + last;
    Hive tree;
    ParseUserReg(text, tree);
    Key& key = *Subkeys(*tree.root).front();  // a link to nowhere: no path leads to it
    EXPECT_EQ(SectionOriginOf(key)->Options(), (std::vector<std::string>{"#class=\"C\"", "#link"}));
    EXPECT_EQ(SerializeUserReg(tree), text);
  }
}

// A run reaches a few keys of a large file: those are made alone, the others
// stay sections of the file and are written back as read, in their places.
TEST(UserRegOrigin, KeysReachedAloneGiveTheFileOfKeysAllMade) {
  LazyAndEager trees;
  Hive& lazy = trees.lazy;
  Hive& eager = trees.eager;
  for (Hive* tree : {&lazy, &eager}) {
    const Mount mount(*tree);
    CreateKey("Software\\Many\\K01000x");
    HKEY key = nullptr;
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
    for (const char* touched : {"Software\\Many", "Software\\Many\\K01000x", "Software\\Many\\K04001"})
      Lookup(tree->root, touched)->modified = kWineTime;
  }
  const Key& many = *FindSubkey(*FindSubkey(*lazy.root, "Software"), "Many");
  EXPECT_TRUE(many.subkeys_pending);
  EXPECT_LE(many.subkeys.size(), 4u);
  EXPECT_EQ(SerializeUserReg(lazy), SerializeUserReg(eager));
  EXPECT_NE(SerializeUserReg(lazy).find("[Software\\\\Many\\\\K04001] 1797339432\n#time=1dd8c93cd6b6562\n\"n\"=dword:00000007\n"),
            std::string::npos);
}

// Some subkeys of a key of many deleted, in an order no listing gives, and
// one made again: listed and written, the key is as it is where all its
// subkeys were made first. A deleted key's sections all go, whether it had
// one, two far apart in the file or none of its own.
TEST(UserRegOrigin, SubkeysDeletedFromAKeyOfManyLeaveWhatTheyLeaveWithAllMade) {
  LazyAndEager trees;
  std::vector<std::vector<std::string>> listings;
  for (Hive* tree : {&trees.lazy, &trees.eager}) {
    const Mount mount(*tree);
    for (const char* doomed : {"K01000", "K00001\\Sub", "K00001", "K05999\\Sub", "K05999", "K00000", "K03000"})
      EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, (std::string("Software\\Many\\") + doomed).c_str()), ERROR_SUCCESS)
          << doomed;
    CreateKey("Software\\Many\\k01000");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Many", 0, KEY_READ, &key), ERROR_SUCCESS);
    listings.emplace_back();
    EXPECT_TRUE(korvane::ListSubkeys(key, listings.back()));
    RegCloseKey(key);
    Lookup(tree->root, "Software\\Many\\k01000")->modified = kWineTime;
  }
  EXPECT_TRUE(FindSubkey(*FindSubkey(*trees.lazy.root, "Software"), "Many")->subkeys_pending);
  EXPECT_EQ(listings[0].size(), 5996u);
  EXPECT_EQ(listings[0], listings[1]);
  EXPECT_EQ(SerializeUserReg(trees.lazy), SerializeUserReg(trees.eager));
}

// Values asked for one at a time come from the sections as the whole key
// would have them: in order, a name given twice as set again.
TEST(UserRegOrigin, OneValueReadFromTheSectionsIsTheValueOfTheWholeKey) {
  const std::string text = std::string(kHeader) +
                           "\n[K] 1700000000\n\"b\"=dword:00000001\n\"a\"=\"first\"\n"
                           "\n[K] 1700000000\n\"A\"=hex:01,02,\\\n  03\n@=\"default\"\n";
  Hive whole;
  ParseUserReg(text, whole);
  Hive one_by_one;
  ParseUserReg(text, one_by_one);
  const Key& key = *Lookup(one_by_one.root, "K");
  for (const char* name : {"a", "A", "b", "", "missing"}) {
    const Value* expected = FindValue(*Lookup(whole.root, "K"), name);
    const std::optional<Value> value = ReadValue(key, name);
    ASSERT_EQ(value.has_value(), expected != nullptr) << name;
    if (!value) continue;
    EXPECT_EQ(value->name, expected->name) << name;
    EXPECT_EQ(value->type, expected->type) << name;
    EXPECT_EQ(value->data, expected->data) << name;
  }
  EXPECT_TRUE(key.values_pending);
}

// A parent's subkeys own subtrees of many sizes, their sections in no
// order in the file: listed at once or looked up one by one, each subkey
// gets exactly its own subtree.
TEST(UserRegOrigin, SubkeysOfEverySubtreeSizeGetTheirOwnSections) {
  const std::vector<int> sizes = {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 33, 1, 64, 2};
  std::vector<std::string> sections;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::string key = "P\\\\S" + std::to_string(100 + i);
    char own[32];
    std::snprintf(own, sizeof own, "\"own\"=dword:%08zx\n", i);
    sections.push_back("[" + key + "]\n" + own);
    for (int sub = 1; sub < sizes[i]; ++sub) sections.push_back("[" + key + "\\\\T" + std::to_string(sub) + "]\n");
  }
  std::string text = kHeader;
  for (std::size_t i = 0; i < sections.size(); ++i) text += sections[(i * 7919) % sections.size()];
  const struct {
    const char* label;
    std::function<std::shared_ptr<Key>(const Key&, const std::string&)> reach;
  } cases[] = {
      {"listed", [](const Key& p, const std::string& name) {
         for (const auto& sub : Subkeys(p))
           if (sub->name == name) return sub;
         return std::shared_ptr<Key>();
       }},
      {"looked up", [](const Key& p, const std::string& name) { return FindSubkey(p, name); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Hive tree;
    ParseUserReg(text, tree);
    const std::shared_ptr<Key> parent = FindSubkey(*tree.root, "P");
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const std::shared_ptr<Key> key = c.reach(*parent, "S" + std::to_string(100 + i));
      ASSERT_TRUE(key) << i;
      EXPECT_EQ(Subkeys(*key).size(), static_cast<std::size_t>(sizes[i] - 1)) << i;
      ASSERT_EQ(Values(*key).size(), 1u) << i;
      EXPECT_EQ(Values(*key)[0].data, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(i), 0, 0, 0})) << i;
    }
    EXPECT_EQ(Subkeys(*parent).size(), sizes.size());
  }
}

}  // namespace
}  // namespace user_reg
