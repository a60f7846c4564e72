#include "registry/posix/user_reg_sections.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fuzz/user_reg_property.h"
#include "registry/posix/tree.h"
#include "registry/posix/user_reg_fixture.h"
#include "registry/posix/user_reg_reader.h"
#include "registry/posix/user_reg_text.h"
#include "registry/posix/user_reg_writer.h"

namespace hive {
namespace {

using fixture::ManyKeys;

TEST(UserRegSections, ReadInAnyOrderItIsWrittenAndReadBackInTheTreesOrder) {
  EXPECT_EQ(korvane::fuzz::CheckUserReg(ManyKeys()), "");
  Hive hive;
  ParseUserReg(ManyKeys(), hive);
  const std::string written = SerializeUserReg(hive);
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

// Kept sections are written in the tree's order, so a key spelled two ways
// could come back spelled the other way; the error names the later line.
TEST(UserRegSections, AKeySpelledTwoWaysIsRefusedAtTheLaterLine) {
  const struct {
    std::vector<std::string> paths;
    std::uint64_t line;  // 0: accepted
  } cases[] = {
      {{"A", "A"}, 0},
      {{"A", "B"}, 0},
      {{"A\\\\x", "B\\\\x"}, 0},
      {{"b", "B"}, 5},
      {{"a\\\\x", "A"}, 5},  // the later one first in the tree's order
      {{"A\\\\b", "a\\\\c"}, 5},
      {{"A\\\\x", "B", "a\\\\y"}, 7},
      {{"A", "B", "a"}, 7},
      {{"A\\\\b", "A\\\\B\\\\c"}, 5},
      {{"Ab", "AB", "aB"}, 5},
      {{"K\\xe4se", "K\xc3\xa4se"}, 0},  // the same units, escaped and not
      {{"\\xc4", "\xc3\xa4"}, 5},         // Ä and ä
      {{"\xc3\x9f", "ss"}, 0},              // not one name
      {{"A\\\\b", "Ab"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.paths));
    LoadedFile file = FileOf(c.paths);
    OrderSections(file);
    try {
      RefuseKeysSpelledTwoWays(file);
      EXPECT_EQ(c.line, 0u) << "accepted";
    } catch (const FormatError& error) {
      EXPECT_EQ(error.line, c.line);
      EXPECT_NE(error.what.find("spelled two ways"), std::string::npos) << error.what;
    }
  }
}

}  // namespace
}  // namespace hive
