// The fuzz targets' checks as unit tests: every committed seed and
// regression case passes them, and each check notices the fault it is for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/command_line_property.h"
#include "fuzz/user_reg_property.h"
#include "hive/key_path.h"
#include "user_reg/origin.h"
#include "user_reg/reader.h"
#include "user_reg/writer.h"

namespace korvane::fuzz {
namespace {

namespace fs = std::filesystem;

// Three parent_path steps take __FILE__, tests/fuzz/property_test.cc, up to the folder that holds
// tests/ and scripts/.
fs::path SourceRoot() { return fs::path(__FILE__).parent_path().parent_path().parent_path(); }

// The files among `places` (files or folders, relative to the source root);
// a folder that does not exist adds nothing.
std::vector<fs::path> Inputs(std::initializer_list<const char*> places) {
  std::vector<fs::path> files;
  for (const char* place : places) {
    const fs::path path = SourceRoot() / place;
    // A place that names a file adds that file. A folder adds only its direct regular files,
    // without going into subfolders, in whatever order directory_iterator yields them.
    if (fs::is_regular_file(path)) files.push_back(path);
    if (!fs::is_directory(path)) continue;
    for (const auto& entry : fs::directory_iterator(path))
      if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Binary mode keeps every byte, carriage returns included, as the fuzzer was given it.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The same seeds as scripts/fuzz.sh starts from.
TEST(FuzzReplay, CommandLineSeedsAndRegressionsKeepTheSplittersPromises) {
  const auto inputs = Inputs({"tests/fuzz/seeds/command_line", "tests/fuzz/regressions/command_line"});
  // Without this check, a missing or emptied folder would let the loop below pass without checking
  // anything.
  ASSERT_FALSE(inputs.empty());
  for (const fs::path& input : inputs) EXPECT_EQ(CheckCommandLine(Read(input)), "") << input;
}

TEST(FuzzReplay, UserRegSeedsAndRegressionsComeBackTheSame) {
  // The fuzzer also starts from the Wine tests' regedit files; they are not
  // user.reg files, so the reader refuses them and they would check nothing.
  const auto seeds = Inputs({"tests/user_reg/fixtures/user.reg", "scripts/demo/user.reg"});
  // Inputs skips places that are not there, so this is what catches a moved or renamed seed.
  ASSERT_EQ(seeds.size(), 2u);
  for (const fs::path& seed : seeds) {
    const std::string text = Read(seed);
    hive::Hive tree;
    // Each seed must read without error. Otherwise CheckUserReg would pass it as refused text and
    // test nothing.
    EXPECT_NO_THROW(user_reg::ParseUserReg(text, tree)) << seed;
    EXPECT_EQ(CheckUserReg(text), "") << seed;
  }
  const auto regressions = Inputs({"tests/fuzz/regressions/user_reg"});
  ASSERT_FALSE(regressions.empty());
  for (const fs::path& input : regressions) EXPECT_EQ(CheckUserReg(Read(input)), "") << input;
}

// Splitters that each break one promise.
std::string KeepsAQuote(const char* line, int index) {
  // Only non-empty items get the quote, so the item list still ends where the real splitter's does
  // and the quote check is the one that fails.
  const std::string item = CommandLineItem(line, index);
  return item.empty() ? item : item + '"';
}

std::string Oversized(const char* line, int index) {
  const std::string item = CommandLineItem(line, index);
  // Appending kMaxItemBytes copies of the last byte puts every item over the limit. The size check
  // runs first in CheckCommandLine, so it gives the complaint.
  return item.empty() ? item : item + std::string(kMaxItemBytes, item.back());
}

// For "prog a b c" the items stop at index 2, yet index 3 still yields "c", which the look past
// the end reports.
std::string SkipsItemTwo(const char* line, int index) { return index == 2 ? std::string() : CommandLineItem(line, index); }

// Cuts only at spaces, so "prog a\tb" gives "prog" and "a\tb", while the check's own runs, cut at
// every byte from 1 to 32, are "prog", "a" and "b".
std::string SplitsAtBlanksOnly(const char* line, int index) {
  const std::string text(line);
  std::size_t at = 0;
  std::string item;
  // Like the real splitter, each index rescans from the start of the line.
  for (int i = 0; i <= index; ++i) {
    at = text.find_first_not_of(' ', at);
    if (at == std::string::npos) return std::string();
    const std::size_t end = text.find(' ', at);
    item = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end;
  }
  return item;
}

TEST(CommandLineCheck, NoticesEachBrokenPromise) {
  struct Case {
    const char* label;
    Splitter split;
    std::string line;
    const char* complaint;  // part of the message
  };
  const Case cases[] = {
      {"quote in an item", KeepsAQuote, "prog a", "quote"},
      {"item over the limit", Oversized, "prog a", "over the limit"},
      {"item after the end", SkipsItemTwo, "prog a b c", "follows an empty item"},
      {"separators other than blanks", SplitsAtBlanksOnly, "prog a\tb", "runs of non-separators"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The line must first pass with the real splitter, so the complaint comes from the faulty
    // splitter alone.
    EXPECT_EQ(CheckCommandLine(c.line, CommandLineItem), "");
    const std::string complaint = CheckCommandLine(c.line, c.split);
    EXPECT_NE(complaint.find(c.complaint), std::string::npos) << complaint;
  }
}

TEST(CommandLineCheck, LooksOnlyUpToTheFirstNul) {
  // The quote lies after the NUL, so it is never seen and the line passes.
  EXPECT_EQ(CheckCommandLine(std::string("prog a\0\"", 8)), "");
  // Bytes before the NUL are still checked: "prog a" with a quote appended to each item still
  // fails.
  EXPECT_NE(CheckCommandLine(std::string("prog a\0b", 8), KeepsAQuote), "");
}

// A fresh tree on each call, so one case's change cannot leak into the original or into the next
// case.
std::unique_ptr<hive::Hive> Fixture() {
  auto tree = std::make_unique<hive::Hive>();
  user_reg::ParseUserReg(Read(SourceRoot() / "tests/user_reg/fixtures/user.reg"), *tree);
  return tree;
}

TEST(UserRegCheck, TreeDifferenceFindsEachKindOfChange) {
  const auto original = Fixture();
  // As a baseline, two reads of the same file differ in nothing, times included.
  ASSERT_EQ(TreeDifference(*original->root, *Fixture()->root, true), "");

  struct Case {
    const char* label;
    std::function<void(hive::Hive&)> change;
    const char* complaint;  // part of the message
  };
  const auto types = [](hive::Hive& h) { return hive::Lookup(h.root, "Software\\Fixture\\Types"); };
  const Case cases[] = {
      {"data", [&](hive::Hive& h) { hive::FindValue(*types(h), "dword")->data[0] ^= 1; }, "data differs"},
      {"type", [&](hive::Hive& h) { hive::FindValue(*types(h), "dword")->type = 11; }, "type differs"},
      {"value name's case", [&](hive::Hive& h) { hive::FindValue(*types(h), "dword")->name = "DWORD"; },
       "named \"DWORD\""},
      {"value gone", [&](hive::Hive& h) { hive::Values(*types(h)).pop_back(); }, "number of values"},
      {"key name's case", [&](hive::Hive& h) { types(h)->name = "types"; }, "named types"},
      {"subkey gone", [&](hive::Hive& h) { hive::Subkeys(*hive::Lookup(h.root, "Software\\Fixture")).pop_back(); },
       "number of subkeys"},
      {"class", [](hive::Hive& h) { user_reg::SectionOriginOf(*hive::Lookup(h.root, "Software\\Fixture\\Classy"))->Options().clear(); },
       "class or link"},
      {"time", [&](hive::Hive& h) { types(h)->modified += 1; }, "time differs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto changed = Fixture();
    // The change goes to a fresh copy only, so each complaint comes from that one change.
    c.change(*changed);
    const std::string complaint = TreeDifference(*original->root, *changed->root, true);
    // Only part of the message is matched, since the full text also holds the key path.
    EXPECT_NE(complaint.find(c.complaint), std::string::npos) << complaint;
  }
}

TEST(UserRegCheck, TimesAreComparedOnlyWhenAsked) {
  const auto original = Fixture();
  const auto changed = Fixture();
  // One key's time is bumped and nothing else, so the two calls below differ only in
  // compare_times.
  hive::Lookup(changed->root, "Software\\Fixture\\Types")->modified += 1;
  EXPECT_EQ(TreeDifference(*original->root, *changed->root, false), "");
  EXPECT_NE(TreeDifference(*original->root, *changed->root, true), "");
}

TEST(UserRegCheck, RefusedTextPasses) {
  // Text that the reader refuses counts as a pass, since CheckUserReg allows refusal.
  EXPECT_EQ(CheckUserReg("WINE REGISTRY Version 1\n"), "");
  EXPECT_EQ(CheckUserReg(""), "");
}

}  // namespace
}  // namespace korvane::fuzz
