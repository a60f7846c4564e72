#include "user_reg/sections.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fuzz/user_reg_property.h"
#include "hive/tree.h"
#include "user_reg/fixture.h"
#include "user_reg/header.h"
#include "user_reg/reader.h"
#include "user_reg/text.h"
#include "user_reg/writer.h"

namespace user_reg {

using hive::Hive;
using hive::Key;
using hive::Subkeys;
using hive::Values;

namespace {

using fixture::ManyKeys;

TEST(UserRegSections, ReadInAnyOrderItIsWrittenAndReadBackInTheTreesOrder) {
  EXPECT_EQ(korvane::fuzz::CheckUserReg(ManyKeys()), "");
  Hive tree;
  ParseUserReg(ManyKeys(), tree);
  const std::string written = SerializeUserReg(tree);
  std::size_t at = 0;
  for (const char* key : {"[Software\\\\Apps]", "[Software\\\\Many\\\\K00000]", "[Software\\\\Many\\\\K00001\\\\Sub]",
                          "[Software\\\\Many\\\\K01000]", "\"again\"", "[Software\\\\Many\\\\K05999\\\\Sub]",
                          "[Software\\\\Other]"}) {
    const std::size_t next = written.find(key, at);
    EXPECT_NE(next, std::string::npos) << key << " not after the one before";
    at = next;
  }
}

// A file of one empty section for each header path, in the order given;
// section i's header line is line 3 + 2i.
LoadedFile FileOf(const std::vector<std::string>& paths) {
  LoadedFile file;
  file.text = fixture::kHeader;
  file.preamble = file.text;
  for (const std::string& path : paths) {
    const std::size_t begin = file.text.size();
    file.text += "\n[" + path + "] 1700000000\n";
    file.sections.push_back(Section{begin, file.text.size()});
  }
  return file;
}

// Paths as user.reg spells them: names separated by an escaped backslash.
TEST(UserRegSections, SectionsComeInTheTreesOrderAndOneKeysInTheFilesOrder) {
  const struct {
    const char* label;
    std::vector<std::string> paths;
    std::vector<int> order;  // of the sections, as their places in the file
  } cases[] = {
      {"in order", {"A", "A\\\\B", "B"}, {0, 1, 2}},
      {"reversed", {"B", "A\\\\B", "A"}, {2, 1, 0}},
      {"a key given twice", {"K", "L", "K"}, {0, 2, 1}},
      {"a key's second section after a reversed run", {"M", "L", "K", "k"}, {2, 3, 1, 0}},
      {"a key given three times", {"K", "M", "k", "L", "K"}, {0, 2, 4, 3, 1}},
      {"a key before its subkeys, name by name", {"AB", "A\\\\B", "A_", "A", "A-"}, {3, 1, 4, 2, 0}},
      {"escaped and folded units", {"z", "\\xe4", "\xc3\x84" "b", "\\[x\\]"}, {3, 0, 1, 2}},
      {"runs of both kinds", {"C", "A", "D", "B", "E", "A\\\\x"}, {1, 5, 3, 0, 2, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LoadedFile file = FileOf(c.paths);
    std::map<std::size_t, int> place;
    for (std::size_t i = 0; i < file.sections.size(); ++i) place[file.sections[i].begin] = static_cast<int>(i);
    OrderSections(file);
    std::vector<int> order;
    for (const Section& section : file.sections) order.push_back(place.at(section.begin));
    EXPECT_EQ(order, c.order);
  }
}

// Wine merges a key's spellings into one key, named as the first of its
// sections in the file spells it. Written back unchanged, every section
// keeps its bytes, but for a header that comes first now and is respelled,
// so that Wine reads back the same name.
TEST(UserRegSections, AKeySpelledTwoWaysIsOneKeyNamedAsTheFileFirstSpellsIt) {
  const struct {
    std::vector<std::string> paths;
    const char* name;  // of the root's one subkey
    std::size_t subkeys;  // of that key
    std::vector<std::string> written;  // the paths, as written
  } cases[] = {
      {{"b", "B"}, "b", 0, {"b", "B"}},
      {{"a\\\\x", "A"}, "a", 1, {"a\\\\x", "a"}},  // the later one first in the tree's order
      {{"A\\\\b", "a\\\\c"}, "A", 2, {"A\\\\b", "a\\\\c"}},
      {{"A\\\\x", "B\\\\y", "a\\\\y"}, "A", 2, {"A\\\\x", "B\\\\y", "a\\\\y"}},
      {{"A\\\\b", "A\\\\B\\\\c"}, "A", 1, {"A\\\\b", "A\\\\B\\\\c"}},
      {{"Ab", "AB", "aB"}, "Ab", 0, {"Ab", "AB", "aB"}},
      {{"\\xc4pfel", "\xc3\xa4pfel\\\\Sub"}, "\xc3\x84pfel", 1, {"\\xc4pfel", "\xc3\xa4pfel\\\\Sub"}},
      {{"K\\\\1000\\\\TOOLS\\\\10001", "k\\\\1000\\\\tools"}, "K", 1,
       {"K\\\\1000\\\\TOOLS\\\\10001", "K\\\\1000\\\\TOOLS"}},
  };
  const auto section = [](const std::string& path, const std::string& value) {
    return "\n[" + path + "] 1700000000 2186480\n\"v\"=\"" + value + "\"\n";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.paths));
    std::string text = fixture::kHeader;
    for (const std::string& path : c.paths) text += section(path, path);
    Hive tree;
    ParseUserReg(text, tree);
    const Key& key = *Subkeys(*tree.root).front();
    EXPECT_EQ(key.name, c.name);
    EXPECT_EQ(Subkeys(key).size(), c.subkeys);
    const std::string written = SerializeUserReg(tree);
    EXPECT_EQ(written.size(), text.size());
    for (std::size_t i = 0; i < c.paths.size(); ++i)
      EXPECT_NE(written.find(section(c.written[i], c.paths[i])), std::string::npos) << c.written[i];
    Hive again;
    ParseUserReg(written, again);
    EXPECT_EQ(korvane::fuzz::TreeDifference(*tree.root, *again.root, true), "");
  }
  // Below the top too: the tools key, spelled first in capitals.
  Hive tree;
  ParseUserReg(std::string(fixture::kHeader) + "[K\\\\TOOLS\\\\10001]\n[K\\\\tools]\n\"v\"=\"w\"\n", tree);
  const Key& k = *Subkeys(*tree.root).front();
  ASSERT_EQ(Subkeys(k).size(), 1u);
  const Key& tools = *Subkeys(k).front();
  EXPECT_EQ(tools.name, "TOOLS");
  EXPECT_EQ(Values(tools).size(), 1u);
  EXPECT_EQ(Subkeys(tools).size(), 1u);
}

// A header's names are found in place where the path is spelled as Wine
// writes nearly all; any other spelling reads as the whole path decoded.
TEST(UserRegSections, EachNameOfAPathIsItsDecodedName) {
  for (const std::string path :
       {"", "A", "Software\\\\Wine", "A\\\\\\\\B", "A\\\\B\\\\", "A\\x005cZ", "A\\134B\\\\C", "A\\]B\\\\C",
        "\xc3\xa4\\\\B", "A\\\\\\\\", "a\\\\\\x42\\\\c\\\\d", "[x\\\\y"}) {
    SCOPED_TRACE(path);
    LoadedFile file;
    file.text = std::string(fixture::kHeader) + "\n[" + path + "] 1700000000\n";
    file.sections.push_back(Section{std::string(fixture::kHeader).size(), file.text.size()});
    const std::vector<std::u16string> names = SplitSectionPath(ReadSectionHeader(
        LineFrom(file.text, HeaderStart(file.text, file.sections[0])).content)->path);
    for (std::size_t depth = 0; depth < 5; ++depth) {
      EXPECT_EQ(SectionPathName(file, file.sections[0], depth), depth < names.size() ? names[depth] : u"") << depth;
      EXPECT_EQ(SectionPathHasDepth(file, file.sections[0], depth), names.size() == depth) << depth;
    }
  }
}

}  // namespace
}  // namespace user_reg
